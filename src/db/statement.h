// Classification of SQL texts by their leading keyword.
#pragma once

#include <string>
#include <string_view>

namespace quorvel::db {

// The writing keyword a text begins with, in upper case, or empty. Case-insensitive; white space
// and any number of leading comments are skipped first (a "--" comment up to and including its
// line feed, a "/*" ... "*/" comment without nesting, each followed by optional white space).
// The keywords: INSERT UPDATE DELETE TRUNCATE DROP CREATE ALTER GRANT REVOKE MERGE REINDEX
// VACUUM CLUSTER REFRESH, each followed by a word boundary. Only the beginning counts: a text
// whose first statement reads and whose second writes gives empty.
std::string WriteKeyword(std::string_view sql);

// True when the text, after surrounding white space and the same leading comments, begins with
// SELECT, WITH or VALUES (case-insensitive, followed by a word boundary): a query that returns
// rows. Anything else (EXPLAIN, SHOW, TABLE, an opening parenthesis, INSERT ... RETURNING) is a
// command.
bool IsSelectQuery(std::string_view sql);

}  // namespace quorvel::db
