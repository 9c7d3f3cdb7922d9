#pragma once
// The store's tables and their history: a schema_version table says which steps a database has
// had, and opening it applies the missing ones in one write transaction, so that processes
// starting together migrate it once. A SQLite file of a version from before the table existed
// counts as version 0: its first step only adds what such a file may lack. Both back-ends get
// the same tables (numbers 64-bit, identifiers from sequences that never hand out a number
// twice).

#include "core/lang/String.h"
#include "server/store/SqlConnection.h"

namespace gt {
namespace server {

class StoreSchema {
 public:
  // The newest version this program knows.
  static constexpr int VERSION = 2;

  // Brings the database to VERSION; false with a message (a failed step changes nothing, and a
  // database made by a newer program is left alone).
  static bool migrate(SqlConnection* connection, core::String* error);
  // The version a database is at; -1 on an error.
  static int version(SqlConnection* connection);
};

}  // namespace server
}  // namespace gt
