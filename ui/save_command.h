// The Save command: asks for a file name, captures the preview at 16 bits a pixel, has the core write the icon,
// cursor or bitmap that the name asks for and shows the written file in the preview.
#pragma once

#include <QString>

class Form1;

class SaveCommand
{
public:
    explicit SaveCommand(Form1& window);

    // Runs one save from the dialog to the reloaded preview. Never throws: a Cancel ends quietly at the recovery
    // step, every other failure is told in a warning box first.
    void run();
    // True from the click until the save has ended, either way.
    bool isRunning() const { return m_running; }

private:
    void save();
    void tellFailure(const QString& text);
    void recover();

    Form1& m_window;
    QString m_target; // the file being written, once the dialog has named it
    bool m_running = false;
};
