#pragma once

#include <QHash>
#include <QString>

#include <span>

class QAction;
class QMenuBar;

// The menu bar as a table: one row an entry, in order.
struct MenuEntry {
    int level;            // 0: on the menu bar; 1: in the menu above it
    const char* name;     // object name of the entry
    const char* caption;  // "-" makes a separator; "&" marks the access key
    const char* shortcut; // portable key sequence text, or ""
};

std::span<const MenuEntry> menuTable();

// Fills bar from the table; returns every entry (separators included) by name.
// A top-level entry with no entries under it is an action on the bar itself.
QHash<QString, QAction*> buildMenuBar(QMenuBar* bar);
