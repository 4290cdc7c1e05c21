// The colours the windows were drawn for. Their backgrounds are fixed light pictures and the buttons have fixed
// light bodies, so their text must stay dark whatever the desktop's theme: a dark theme's light text would
// vanish on them. Only the program's own windows take this palette; the file dialogs and message boxes keep the
// desktop's.
#pragma once

#include <QPalette>

QPalette LightWindowPalette();
