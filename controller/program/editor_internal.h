// Helpers the editor's text operations and its cursor and window code share.
// Not an interface for other subsystems.
#pragma once

#include "controller/runtime/fw_types.h"

namespace edt {

// A place in the buffer: line and column.
struct Pos {
  i32 line;
  i32 col;
};

// First and last line of the block that holds line.
i32 block_first(i32 line);
i32 block_last(i32 line);
// The column the cursor may reach last on a line: its CR, or 39 on a full line.
i32 end_column(i32 line);
// Whether text (n characters) stands at at, running from a full line into
// the next; *after is the place just behind it.
bool match_at(const char* text, i32 n, Pos at, Pos* after);
// The first match of text (n characters) at or after from; a match may run
// from a full line into the next. With delimited, only a match followed by a
// blank or its block's end counts. *after is the place just behind it.
bool find_forward(const char* text, i32 n, Pos from, bool delimited, Pos* start, Pos* after);

}  // namespace edt
