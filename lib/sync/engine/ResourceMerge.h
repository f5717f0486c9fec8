#pragma once

#include <string>

// An item as it goes up over the server's version: our component (what an entry holds) with what the
// server's version had beyond it kept, so that a change made here does not take from other programs
// what Wendlow has no field for (a location, attendees; alarms while the entry has none of its own; a
// repeat rule, changed occurrences and their time zones while the entry does not repeat). A series of ours is whole:
// the server's rule, added and cancelled moments and changed occurrences give way to ours, as do its VTIMEZONEs of our
// zones.
class ResourceMerge {
public:
    // ours: the entry's calendar object resource; server: the server's last version of the item, as it
    // sent it. Ours alone when the server's cannot be read, or holds another kind of item.
    static std::string Merge(const std::string& server, const std::string& ours);
};
