#pragma once
// Icons from the desktop's theme; where the platform names none (a bare window manager, the
// offscreen platform), the freedesktop theme Debian installs (Adwaita).
void UseDesktopIcons();
