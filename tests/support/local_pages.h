#pragma once
// Local web pages for the web-view engine's tests: pages of one colour, some with a
// link in large letters at the top-left corner.
#include <string>

namespace testsupport {

// Writes dir/name: a page whose background is colour (an HTML colour such as
// "#2060a0"), with a link to href at its top-left corner when href is not empty.
// Answers the page's file: URL.
std::string write_colour_page(const std::string &dir, const std::string &name, const std::string &colour,
                              const std::string &href = "");

// A point on the link's letters, in view coordinates.
constexpr int kPageLinkX = 30;
constexpr int kPageLinkY = 30;

} // namespace testsupport
