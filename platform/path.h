#pragma once
// The system spells paths with backslashes; the host wants slashes. Every path that
// reaches the operating system (open, mkdir, stat, exec) passes through here.
#include <string>

std::string host_path(const std::string &path);
