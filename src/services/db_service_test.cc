/*
 * Checks the JSON payload ConnectionStateEvent builds for connected, error and disconnected states
 * of one connection id, comparing the serialized text against a table of cases.
 */
#include "services/db_service.h"

#include <gtest/gtest.h>

namespace quorvel::services {
namespace {

// An empty message on a connected state adds no "warning" key; a non-empty one goes to "warning"
// with last_error left empty; the error state's message goes to last_error.
TEST(ConnectionStateEvent, CarriesAConnectedStatesMessageAsAWarningAndAnyOtherAsTheError) {
  using State = db::ConnectionState;
  const struct {
    State state;
    const char* message;
    const char* json;
  } cases[] = {
      {State::kConnected, "",
       R"({"conn_id":"c1","last_error":"","state":"connected"})"},
      {State::kConnected, "database uses SQL_ASCII",
       R"({"conn_id":"c1","last_error":"","state":"connected","warning":"database uses SQL_ASCII"})"},
      {State::kError, "connection refused",
       R"({"conn_id":"c1","last_error":"connection refused","state":"error"})"},
      {State::kDisconnected, "", R"({"conn_id":"c1","last_error":"","state":"disconnected"})"},
  };
  for (const auto& c : cases) {
    // Streaming c.message labels a failing case, though the two cases with an empty message print
    // the same label.
    EXPECT_EQ(ConnectionStateEvent("c1", c.state, c.message).dump(), c.json) << c.message;
  }
}

}  // namespace
}  // namespace quorvel::services
