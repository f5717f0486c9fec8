#pragma once

#include <string>

// An item fetched with its body: a calendar object resource (one VCALENDAR).
struct CalendarResource {
    std::string href;
    std::string etag;
    std::string data;
};
