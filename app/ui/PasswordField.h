// A password field of the program's forms: every typed character shows as "*",
// whatever mask the style or design of the moment would draw (Qt's own styles
// draw a dot).
#pragma once

class QLineEdit;

// Hides Edit's text behind one "*" per character, also after a change of design.
void ShowAsStars(QLineEdit& Edit);
