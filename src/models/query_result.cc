/*
 * Encodes the query-result models as the camelCase JSON objects the page receives, leaving out
 * optional keys when they are empty, false or zero. QueryError also travels inside an Error:
 * ToError attaches its JSON as the payload, From reads that payload back, and StatementErrorText
 * turns either kind of error into one line of text.
 */
#include "models/query_result.h"

namespace quorvel::models {

void to_json(Json& j, const QueryColumn& column) {
  j = Json{{"name", column.name}, {"dataType", column.data_type}};
}

void to_json(Json& j, const ResultSet& set) {
  j = Json{{"columns", set.columns}, {"rowCount", set.row_count}, {"commandTag", set.command_tag}};
  // Here `rows` is omitted when it holds no value, whereas QueryResult below writes null.
  if (set.rows) j["rows"] = *set.rows;
  if (set.truncated) j["truncated"] = true;
}

void to_json(Json& j, const Notice& notice) {
  j = Json{{"severity", notice.severity}, {"code", notice.code}, {"message", notice.message}};
  if (!notice.detail.empty()) j["detail"] = notice.detail;
  if (!notice.hint.empty()) j["hint"] = notice.hint;
}

void to_json(Json& j, const QueryResult& result) {
  j = Json::object();
  // The columns and rows keys are always present in a QueryResult, and are null when there is no
  // value.
  j["columns"] = result.columns ? Json(*result.columns) : Json(nullptr);
  j["rows"] = result.rows ? Json(*result.rows) : Json(nullptr);
  j["rowCount"] = result.row_count;
  j["executionTimeMs"] = result.execution_time_ms;
  j["isSelect"] = result.is_select;
  if (result.streamed) j["streamed"] = true;
  if (result.truncated) j["truncated"] = true;
  if (!result.results.empty()) j["results"] = result.results;
  j["statementCount"] = result.statement_count;
  j["commandTag"] = result.command_tag;
  if (!result.notices.empty()) j["notices"] = result.notices;
  if (!result.transaction_state.empty()) j["transactionState"] = result.transaction_state;
}

void to_json(Json& j, const QueryError& error) {
  j = Json{{"code", error.code}, {"message", error.message}};
  if (!error.detail.empty()) j["detail"] = error.detail;
  if (!error.hint.empty()) j["hint"] = error.hint;
  // A position of 0 counts as none, so the key is written only for non-zero positions.
  if (error.position != 0) j["position"] = error.position;
  if (!error.severity.empty()) j["severity"] = error.severity;
}

Error QueryError::ToError() const {
  Error error(message);
  // Json(*this) uses this file's to_json, so the payload has the same keys as the error sent to
  // the page.
  error.set_payload(Json(*this));
  return error;
}

std::optional<QueryError> QueryError::From(const Error& error) {
  const Json& payload = error.payload();
  // An error without an object payload is not a QueryError, so callers fall back to its plain
  // message.
  if (!payload.is_object()) return std::nullopt;
  auto code = payload.find("code");
  auto message = payload.find("message");
  // Both code and message must be present and be strings before the payload is accepted.
  if (code == payload.end() || !code->is_string() || message == payload.end() || !message->is_string())
    return std::nullopt;
  QueryError out;
  out.code = payload.value("code", "");
  out.message = payload.value("message", "");
  out.detail = payload.value("detail", "");
  out.hint = payload.value("hint", "");
  // An absent position reads as 0, matching the omission rule in to_json.
  out.position = payload.value("position", 0);
  out.severity = payload.value("severity", "");
  return out;
}

std::string StatementErrorText(const Error& error) {
  auto query_error = QueryError::From(error);
  if (!query_error) return error.message();
  // Without a code only the message is returned. Otherwise the two are joined, for example "42P01:
  // table "x" does not exist".
  if (query_error->code.empty()) return query_error->message;
  return query_error->code + ": " + query_error->message;
}

void to_json(Json& j, const ColumnMeta& meta) {
  j = Json{{"name", meta.name},
           {"notNull", meta.not_null},
           {"hasDefault", meta.has_default},
           {"multiDimArray", meta.multi_dim_array}};
}

void to_json(Json& j, const RowIdentity& identity) {
  // The columns key is null when there are none, and reason is added only when it is non-empty.
  j = Json{{"strategy", identity.strategy},
           {"columns", identity.columns ? Json(*identity.columns) : Json(nullptr)},
           {"editable", identity.editable}};
  if (!identity.reason.empty()) j["reason"] = identity.reason;
}

}  // namespace quorvel::models
