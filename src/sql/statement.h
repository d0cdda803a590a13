// SQL texts as statements: splitting a script, classifying a query, and the statement guard of
// safe mode. Pure text functions: no I/O, safe from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::sql {

// True when the text, after surrounding white space and leading comments ("--" up to and
// including its line feed, "/*" ... "*/" without nesting), begins with SELECT, WITH or VALUES
// (case-insensitive, followed by a word boundary): a query that returns rows. Anything else
// (EXPLAIN, SHOW, TABLE, an opening parenthesis, INSERT ... RETURNING) is a command.
bool IsSelectQuery(std::string_view sql);

// One statement of a text: its bytes are text.substr(offset, length).
struct StatementSpan {
  std::size_t offset = 0;
  std::size_t length = 0;

  friend bool operator==(const StatementSpan&, const StatementSpan&) = default;
};

// The statements of `sql` in order, read the way the server reads them (standard-conforming
// strings). A semicolon ends a statement except inside a quoted string ('...' with ''
// doubling; E'...' with backslash escapes), a quoted identifier ("..."), a dollar-quoted
// string ($$...$$, $tag$...$tag$; $1 is a parameter, a$b$ an identifier), a comment (-- to the
// end of the line, /* */ nesting), parentheses (as psql reads them: `CREATE RULE ... DO (a;
// b)` stays whole), or the body of CREATE [OR REPLACE] FUNCTION|PROCEDURE ... BEGIN ATOMIC ...
// END (BEGIN ... END and CASE ... END nesting outside parentheses, tracked only in such a
// statement, as psql tracks it).
// A span starts at the statement's first character that is neither white space nor part of a
// comment, and ends at its last such character or comment before the semicolon (white space
// trimmed, comments kept). Statements holding only white space and comments are skipped. An
// unterminated quote or comment runs to the end of the text and belongs to the statement it
// starts in (or starts one), so the server reports it.
std::vector<StatementSpan> SplitStatements(std::string_view sql);

// The statement guard of safe mode: the refusal for the first statement of `sql` that must not
// run on a read-only connection, or nothing when every statement may run. Every statement
// (SplitStatements) is checked by its tokens: keywords and identifiers outside strings and
// comments, case-insensitive, quoted identifiers unquoted. Because a session may turn off
// standard_conforming_strings, the text is then read again with backslash escapes in every
// string; either reading can refuse (the standard reading is checked first).
//
// "connection is read-only (safe mode): <KEYWORD> statements are blocked" for a statement that
// begins (after opening parentheses, EXPLAIN and its options, or PREPARE name [(types)] AS)
// with INSERT UPDATE DELETE TRUNCATE DROP CREATE ALTER GRANT REVOKE MERGE REINDEX VACUUM
// CLUSTER REFRESH, and for a WITH statement holding INSERT UPDATE DELETE or MERGE other than
// after FOR, KEY, ON, AS or a dot (FOR [NO KEY] UPDATE, a column named so).
//
// "connection is read-only (safe mode): statements that turn off read-only are blocked" for
// BEGIN or START TRANSACTION with READ WRITE; SET TRANSACTION with READ WRITE; SET SESSION
// CHARACTERISTICS; SET [SESSION|LOCAL] or RESET of default_transaction_read_only or
// transaction_read_only; RESET ALL; DISCARD ALL; a call set_config( in any statement whose
// first argument is not a single '...' literal (without backslashes) naming another setting;
// DO and CALL whose text mentions read_only, read write or set_config anywhere, strings
// included (white space runs read as one space).
//
// This guards against accidents; it is not access control (a function can still do anything
// its role may).
std::optional<std::string> ReadOnlyRefusal(std::string_view sql);

}  // namespace quorvel::sql
