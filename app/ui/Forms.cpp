/*
 * Builds and tears down the three windows one at a time, publishing each before the next is
 * constructed, so later constructors can reach earlier windows.
 */
#include "app/ui/Forms.h"

#include "app/ui/Form1.h"
#include "selection/ui/Form3.h"
#include "viewer/ui/Form2.h"

namespace verlanto {

TForm1* Form1 = nullptr;
TForm2* Form2 = nullptr;
TForm3* Form3 = nullptr;

ApplicationForms::ApplicationForms() {
    mainWindow_ = std::make_unique<TForm1>();
    Form1 = mainWindow_.get();
    viewer_ = std::make_unique<TForm2>();
    Form2 = viewer_.get();
    selection_ = std::make_unique<TForm3>();
    Form3 = selection_.get();
}

ApplicationForms::~ApplicationForms() {
    // Each global still points at its window while that window's destructor runs.
    selection_.reset();
    Form3 = nullptr;
    viewer_.reset();
    Form2 = nullptr;
    mainWindow_.reset();
    Form1 = nullptr;
}

}  // namespace verlanto
