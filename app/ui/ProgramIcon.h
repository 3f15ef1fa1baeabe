// The program's own icon: a sheet of paper with a folded corner, lines of text
// and a ribbon bookmark in the colour of the program's header panels. It is drawn
// here at every size a desktop asks for, so it needs no image file or plugin.
//
// GUI thread only (it paints pixmaps).
#pragma once

#include <QIcon>

QIcon ProgramIcon();

// Makes ProgramIcon the application's window icon: every window without one of
// its own shows it, as do the about box and the three-way question.
void UseProgramIcon();
