// The machine facts of the exception report, from the kernel's text files
// (plain C++, so they are tested on injected files).
#pragma once

#include <string>
#include <string_view>

namespace report {

// "Processor: <vendor>, <model name>, <MHz> MHz" and the feature names, from
// the first processor of a /proc/cpuinfo text.
std::string ProcessorLine(std::string_view cpuinfo);
// "Memory: <MemTotal MB>; free <MemAvailable MB>" from a /proc/meminfo text.
std::string MemoryLine(std::string_view meminfo);
// "System   : <product> <kernel type>, Version: <major>.<minor>, Build: <patch hex>, "<kernel version>"".
std::string SystemLine(const std::string& productName, const std::string& kernelType,
                       const std::string& kernelVersion);

}  // namespace report
