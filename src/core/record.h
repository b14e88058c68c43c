#pragma once
// Records whose members are listed once. A record's list names each member
// with its type and default, in the order the page receives them:
//
//   #define ROOKBOOK_THING_FIELDS(FIELD) FIELD(std::string, name, {}) FIELD(std::int32_t, count, {})
//   struct Thing { ROOKBOOK_THING_FIELDS(ROOKBOOK_DECLARE_FIELD) };
//
// and its writer walks the same list with ROOKBOOK_WRITE_FIELD, so a member
// cannot be declared and forgotten, or written twice.

#include "core/json_writer.h"

// A list may carry more columns after the default; these ignore them.
#define ROOKBOOK_DECLARE_FIELD(type, name, init, ...) type name = init;
#define ROOKBOOK_NO_FIELD(...)

// Inside `void write_json(JsonWriter& w, const Thing& record)`.
#define ROOKBOOK_WRITE_FIELD(type, name, init, ...) w.field(::rookbook::JsonName(#name), record.name);
