#include "support/expected_traffic.h"

namespace kesta {

std::vector<std::string> traffic_of(std::span<const StepRow> table, bool cts_used) {
  std::vector<std::string> out;
  for (const StepRow& row : table) {
    if (!row.without_cts || !cts_used) out.emplace_back(row.traffic);
  }
  return out;
}

std::vector<std::string> ending_script(bool cts_used) {
  std::vector<std::string> s;
  if (!cts_used) s.push_back("wait:206");
  s.insert(s.end(), {"byte:<ETX>", "line:V 0", "line:/I 2", "wait:206"});
  if (!cts_used) s.insert(s.end(), {"wait:206", "wait:206"});
  s.insert(s.end(), {"line:I 1", "line:V 97h", "wait:126", "byte:<ETX>", "line:I 2", "wait:126",
                     "line:<EOT>", "line:  THE END", "byte:<ETX>", "line:C 1,1", "wait:206"});
  return s;
}

}  // namespace kesta
