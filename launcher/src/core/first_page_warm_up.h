#pragma once

// Does ahead of time, while the launcher waits for the program to serve its
// interface, one-off work that building the first page would otherwise start
// with: reading the font configuration and opening the default font.
void warmUpForFirstPage();
