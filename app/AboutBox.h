#pragma once

class QWidget;

// The About box (modal; OK closes it).
void ShowAboutBox(QWidget* owner);
