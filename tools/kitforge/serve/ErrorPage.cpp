/*
 * Builds a tiny HTML page with the status and a short title as both title and heading; a status
 * without a case, such as 416, reads "416 Error".
 */
#include "tools/kitforge/serve/ErrorPage.h"

namespace vantorel::kitforge {

std::string errorPage(int status) {
    const char* title = "Error";
    switch (status) {
    case 400:
        title = "Bad Request";
        break;
    case 404:
        title = "Not Found";
        break;
    case 413:
        title = "Request Too Large";
        break;
    default:
        break;
    }
    const auto head = std::to_string(status) + " " + title;
    return "<!DOCTYPE html>\n<html><head><title>" + head + "</title></head><body><h1>" + head + "</h1></body></html>\n";
}

} // namespace vantorel::kitforge
