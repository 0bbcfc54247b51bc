// kestrinctl's output: aligned text tables for people, JSON for scripts.
#pragma once
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kestrinctl {

using TextRow = std::vector<std::string>;

// A header line and the rows, columns padded to their widest cell (counted in characters, not bytes).
void print_table(const TextRow& header, const std::vector<TextRow>& rows);

// The JSON value, indented, on standard output.
void print_json(const nlohmann::json& value);

// A column value as text: strings as they are, numbers in decimal, null as empty.
std::string cell(const nlohmann::json& value);

}  // namespace kestrinctl
