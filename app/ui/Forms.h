#pragma once

#include <memory>

namespace verlanto {

class TForm1;
class TForm2;
class TForm3;

// The program's long-lived windows, each existing once; handlers reach each other's
// controls through these.
extern TForm1* Form1;  // the main window
extern TForm2* Form2;  // the archive viewer
extern TForm3* Form3;  // the selection dialog

// Creates the main window, the viewer (hidden) and the selection dialog (hidden), in
// that order, and publishes them in the globals; at the end destroys them in reverse
// order and clears the globals.
class ApplicationForms {
  public:
    ApplicationForms();
    ~ApplicationForms();
    ApplicationForms(const ApplicationForms&) = delete;
    ApplicationForms& operator=(const ApplicationForms&) = delete;

  private:
    std::unique_ptr<TForm1> mainWindow_;
    std::unique_ptr<TForm2> viewer_;
    std::unique_ptr<TForm3> selection_;
};

}  // namespace verlanto
