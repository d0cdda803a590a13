// The keyword/value connection string of a profile, and the check of its TLS files.
#pragma once

#include <string>
#include <string_view>

#include "config/connections.h"
#include "core/error.h"

namespace quorvel::db {

// sslmode (disable when empty) first, so that nothing in a later value can hide it; then host,
// port, dbname, user, then password, sslrootcert, sslcert, sslkey and sslpassword when set
// (profiles with control characters are refused before they get here); pairs separated by
// single blanks,
// every string value through EscapeDSNValue. Nothing else is added (no time-out, no
// application name). A tunnelled profile arrives here with the tunnel's host and port.
std::string BuildDSN(const config::ConnectionProfile& profile);

// `value` unchanged when it is not empty and holds no Unicode white space, single quote, "="
// or backslash; otherwise in single quotes with a backslash before every single quote and
// backslash. Bytes that are not valid UTF-8 count as ordinary characters.
std::string EscapeDSNValue(std::string_view value);

// Opens and closes the CA certificate, the client certificate and the client key, in that
// order, skipping empty paths; the content is not read. The first that cannot be opened gives
// "SSL <label> not readable: <path>: <system error>" with the label "CA certificate
// (sslrootcert)", "client certificate (sslcert)" or "client key (sslkey)".
Status ValidateTLSFiles(const config::ConnectionProfile& profile);

}  // namespace quorvel::db
