// The runner's JSON files (the state dump, the segment list) are
// nlohmann::ordered_json documents: members stay in the order they are set,
// so the files read in the order the steps' tables list their keys.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

using Json = nlohmann::ordered_json;

// A measured number as the runner's files write it: rounded to ten
// significant digits (printf's "%.10g"); a result that is a whole number
// below 10^15 in magnitude becomes an integer, so 100.0 is written "100",
// 123456789012.0 "123456789000" and -0.0 "0"; 10^15 and more are written
// with an exponent ("1.5e+20"); a value that is not finite is null.
Json json_number(double value);

// Writes doc to path: two-space indentation, one member per line, a newline
// after the last line; bytes that are not UTF-8 become U+FFFD. False with a
// message naming the file when it cannot be written whole.
bool json_write_file(const std::string& path, const Json& doc, std::string& error);
