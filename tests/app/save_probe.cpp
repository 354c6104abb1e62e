// The keyer program saving its settings over and over, for the test that
// kills it part way through a save. Once its window is up, the preferences'
// Save runs again and again with two sets of settings in turn, each set
// changing [Messages], [Settings] and [Network]: A1=AAAA, Speed=20, Port=7000
// and A1=BBBB, Speed=30, Port=7001. After the first save it writes "saving"
// on standard output.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <cstdio>

#include "app/tavok_app.h"
#include "settings/integer_spin.h"
#include "settings/network_page.h"
#include "settings/pref_dialog.h"

int main(int argc, char** argv) {
  return RunTavok(argc, argv, [] {
    TPref* pref = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (auto* found = qobject_cast<TPref*>(top)) pref = found;
    }
    if (pref == nullptr) {
      std::fputs("save probe: no preferences window\n", stderr);
      QCoreApplication::exit(3);
      return;
    }
    auto* again = new QTimer(pref);
    QObject::connect(again, &QTimer::timeout, [pref, saves = 0]() mutable {
      const bool b = saves % 2 == 1;
      pref->Edit(1)->setText(b ? "BBBB" : "AAAA");
      pref->WPMBar->setValue(b ? 30 : 20);
      pref->tsNetwork->NetworkPortSpin->setValue(b ? 7001 : 7000);
      pref->Button12->click();
      if (++saves == 1) {
        std::puts("saving");
        std::fflush(stdout);
      }
    });
    again->start(0);
  });
}
