#pragma once

#include <qcustomplot.h>

#include <QColor>
#include <QFont>
#include <functional>

#include "trend/TimeTicks.h"

namespace verlanto {

class DisplayFormatter;

// The face of the plot's texts: the forms' face, a little larger and at its natural width.
QFont PlotFont();
// An axis drawn and labelled in one colour, in the plot's face.
void StyleAxis(QCPAxis* axis, const QColor& color);

// The time axis's ticks: natural steps on the chosen clock, labels in the user's regional
// formats, as many as fit the axis's width.
class TimeAxisTicker : public QCPAxisTicker {
  public:
    // `pixels` tells the axis's width when the ticks are made.
    TimeAxisTicker(const DisplayFormatter& formatter, std::function<int()> pixels);

    void SetClock(AxisClock clock) { clock_ = clock; }
    AxisClock Clock() const { return clock_; }
    // The width the last ticks were made for.
    int Pixels() const { return pixelsUsed_; }

    void generate(const QCPRange& range, const QLocale& locale, QChar formatChar, int precision,
                  QVector<double>& ticks, QVector<double>* subTicks,
                  QVector<QString>* tickLabels) override;

  private:
    const DisplayFormatter& formatter_;
    std::function<int()> pixels_;
    AxisClock clock_ = AxisClock::Utc;
    int pixelsUsed_ = 0;
};

// A value axis's ticks at QCustomPlot's round steps, labelled as the grid shows numbers.
class ValueAxisTicker : public QCPAxisTicker {
  public:
    explicit ValueAxisTicker(const DisplayFormatter& formatter) : formatter_(formatter) {}

  protected:
    QString getTickLabel(double tick, const QLocale& locale, QChar formatChar,
                         int precision) override;

  private:
    const DisplayFormatter& formatter_;
};

}  // namespace verlanto
