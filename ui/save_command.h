// The Save command: asks for a file name, captures the preview at 16 bits a pixel, has the core write the icon
// and shows the written file in the preview.
#pragma once

class Form1;

class SaveCommand
{
public:
    explicit SaveCommand(Form1& window);

    // Runs one save from the dialog to the reloaded preview. Never throws: every failure ends at the recovery step.
    void run();
    // True from the click until the save has ended, either way.
    bool isRunning() const { return m_running; }

private:
    void save();
    void recover();

    Form1& m_window;
    bool m_running = false;
};
