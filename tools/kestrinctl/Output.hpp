// kestrinctl's output: aligned text tables for people, JSON for scripts.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kestrinctl {

using TextRow = std::vector<std::string>;

// A header line and the rows, columns padded to their widest cell (counted in characters, not bytes).
void print_table(const TextRow& header, const std::vector<TextRow>& rows);

// The JSON value, indented, on standard output.
void print_json(const nlohmann::json& value);

// A list answer: as JSON for scripts (JSON_OUTPUT), else a table with one row per entry.
void print_answer(bool json_output, const nlohmann::json& answer, const TextRow& header,
                  const std::function<TextRow(const nlohmann::json&)>& row);

// A column value as text: strings as they are, numbers in decimal, null as empty.
std::string cell(const nlohmann::json& value);

}  // namespace kestrinctl
