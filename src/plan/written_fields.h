// The names of the swath and grid fields planned so far, which the data-set pass consults.
#pragma once

#include <string>
#include <unordered_set>

/// The names as a ","-terminated list of entries, in planning order, duplicates kept.
struct WrittenFields {
    std::string text;                          // "name,name,..."
    std::unordered_set<std::string> entries;   // the same names, for look-ups that do not grow with the list
};

/// Appends `name` and "," to the list.
void append_written_field(WrittenFields& list, const std::string& name);

/// True when `name` equals a whole entry of the list. Once the list holds anything, its last entry is
/// the empty text after the final ",", so an empty name is then listed too; an empty list has no entry.
bool is_written_field(const WrittenFields& list, const std::string& name);
