/*
 * Builds the report's processor, memory and system lines from the text of the kernel's cpuinfo and
 * meminfo files and from the kernel version string. Field finds the value of a "key : value" line,
 * optionally only within the first block before a blank line, and both text readers get every
 * value through it. A missing key yields an empty string, so the line still forms, with empty
 * parts, 0 MHz or 0 MB.
 */
#include "ReportFacts.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

namespace report {

namespace {

// Strips spaces and tabs at both ends but a carriage return only at the end, so a line with a
// Windows line end still compares equal to its key.
std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return std::string(s.substr(b, e - b));
}

// "key : value" lines up to the first blank line (the first processor).
std::string Field(std::string_view text, std::string_view key, bool firstBlockOnly) {
  std::istringstream in{std::string(text)};
  std::string line;
  while (std::getline(in, line)) {
    if (firstBlockOnly && Trim(line).empty()) break;
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    // The key is compared whole after trimming, so "model" never matches the "model name" line;
    // the first matching line wins.
    if (Trim(std::string_view(line).substr(0, colon)) == key) return Trim(std::string_view(line).substr(colon + 1));
  }
  return std::string();
}

}  // namespace

std::string ProcessorLine(std::string_view cpuinfo) {
  const std::string vendor = Field(cpuinfo, "vendor_id", true);
  const std::string model = Field(cpuinfo, "model name", true);
  // atof of an empty value gives 0, and lround rounds to whole MHz: "2394.456" prints as 2394 MHz.
  const double mhz = std::atof(Field(cpuinfo, "cpu MHz", true).c_str());
  char head[512];
  std::snprintf(head, sizeof head, "Processor: %s, %s, %ld MHz", vendor.c_str(), model.c_str(),
                static_cast<long>(std::lround(mhz)));
  std::set<std::string> flags;
  std::istringstream words(Field(cpuinfo, "flags", true));
  for (std::string w; words >> w;) flags.insert(w);
  static const std::pair<const char*, const char*> kFlags[] = {
      {"fdiv_bug", " [FDIV Bug]"}, {"mmxext", " MMXex"}, {"mmx", " MMX"},       {"sse", " SSE"},
      {"sse2", " SSE2"},           {"pni", " SSE3"},     {"ssse3", " SSSE3"},   {"sse4a", " SSE4A"},
      {"3dnowext", " 3DNow!ex"},   {"3dnow", " 3DNow!"}, {"lm", " 64 bits"},    {"nx", " DEP"}};
  // fdiv_bug is also a yes/no field of its own on x86.
  std::string out = head;
  // Names follow the table's order, not the order of the flags line; "mmxext" and "mmx" are
  // separate set entries, so a processor listing both gets both names.
  for (const auto& [flag, name] : kFlags) {
    const bool has = flags.count(flag) > 0 || (std::string(flag) == "fdiv_bug" && Field(cpuinfo, flag, true) == "yes");
    if (has) out += name;
  }
  return out;
}

std::string MemoryLine(std::string_view meminfo) {
  auto mb = [&](const char* key) {
    // Integer division truncates: 16314368 kB gives 15932 MB, and a missing key gives 0.
    return std::atoll(Field(meminfo, key, false).c_str()) / 1024;  // kB -> MB
  };
  return "Memory: " + std::to_string(mb("MemTotal")) + "; free " + std::to_string(mb("MemAvailable"));
}

std::string SystemLine(const std::string& productName, const std::string& kernelType,
                       const std::string& kernelVersion) {
  int major = 0, minor = 0, patch = 0;
  // Numbers sscanf cannot read stay 0; "5.15.0-91-generic" gives 5, 15 and 0, and the text after
  // the third number is ignored.
  std::sscanf(kernelVersion.c_str(), "%d.%d.%d", &major, &minor, &patch);
  char buf[512];
  // The patch number is printed in hex, so kernel 6.1.27 shows "Build: 1b"; the whole version
  // string follows in quotes.
  std::snprintf(buf, sizeof buf, "System   : %s %s, Version: %d.%d, Build: %x, \"%s\"", productName.c_str(),
                kernelType.c_str(), major, minor, static_cast<unsigned>(patch), kernelVersion.c_str());
  return buf;
}

}  // namespace report
