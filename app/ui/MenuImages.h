// The images of the program's menu items, drawn here rather than read from
// image files: index 18 is a red cross (something is taken away or switched
// off), 19 a green tick (something is added or switched on). Any other index
// gives no image. GUI thread only.
#pragma once

#include <QIcon>

QIcon MenuImage(int Index);
