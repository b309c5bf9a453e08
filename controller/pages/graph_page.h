// Tool-path graphic page: the path sampler the keyboard task calls.
#pragma once

// Plots the current tool position into the path layers while the page draws
// the path; every second keyboard pass.
void pg_graph_record_point();
