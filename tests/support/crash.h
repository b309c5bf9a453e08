// A crash in the middle of a save, made on purpose: the save runs in a child
// process whose files may not grow past a size, so the write that passes it
// kills the child (SIGXFSZ) with the file half written.
#pragma once

#include <functional>

// Runs save in a forked child limited to files of limit bytes; returns the
// signal that ended the child, or 0 when it ran to its end.
int run_killed_past_size(const std::function<void()>& save, long limit);
