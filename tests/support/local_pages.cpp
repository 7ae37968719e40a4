/*
 * Writes a one-colour HTML test page into a folder, with or without a large link, and answers the
 * page's file URL.
 */
#include "support/local_pages.h"

#include <filesystem>
#include <fstream>

namespace testsupport {

std::string write_colour_page(const std::string &dir, const std::string &name, const std::string &colour,
                              const std::string &href)
{
    const std::filesystem::path path = std::filesystem::path(dir) / name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" << name << "</title></head>\n"
        << "<body style=\"background-color:" << colour << "\">";
    // With no href the body holds no link, so the page is a plain field of colour.
    if (!href.empty())
        out << "<a href=\"" << href << "\" style=\"font-size:48px\">LINK LINK</a>";
    out << "</body></html>\n";
    return "file://" + std::filesystem::absolute(path).string();
}

} // namespace testsupport
