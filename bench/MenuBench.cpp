// An entry window's category pop-up of 1,000 and of 100,000 names, from building it to its first
// opening, against the same in Qt directly. Adding items to a menu only queues them for the display
// thread, so a menu is timed until it is open on the screen, which is when all of its work is done.
// bench/ is a measuring tool, not part of Wendlow, so it may use Qt itself for the floors.
//
// As in the application, the pop-up is built on the application thread while a window is being
// built, and every call into the interface kit is handed to the display thread; the window is shown
// and its field clicked; then the menu closes and the window goes, with the menu. The floors are
// built, shown and opened on the display thread, where Qt lives: a QComboBox filled with addItems
// (Qt's own pick-one-of-many: a list view in a pop-up, as Wendlow opens a long menu) and a QMenu of
// QActions added when it is about to show, in a push button (what Wendlow's menus show as up to a few
// hundred items; Qt lays out every action when it opens, in time proportional to the square of them,
// so it runs at 1,000 names only). Rounds alternate, side by side in one run; medians.

#include "registry/CategoryRegistry.h"

#include <app/Application.h>
#include <app/DisplayLoop.h>
#include <app/Message.h>
#include <interface/InterfaceDefs.h>
#include <interface/MenuField.h>
#include <interface/MenuItem.h>
#include <interface/PopUpMenu.h>
#include <interface/View.h>
#include <interface/Window.h>
#include <support/String.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QMetaObject>
#include <QPushButton>
#include <QStringList>
#include <QWidget>

#include <functional>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Size {
    int names;
    int warmUps;
    int rounds;
    int qmenuRounds; // the QMenu floor, which grows with the square of the names
};
const Size kSizes[] = { { 1000, 2, 15, 15 }, { 100000, 1, 5, 0 } };
const char* const kWindowTitle = "Category menu";
const uint32 kCategoryChosen = 0x1013;
const uint32 kEditCategories = 0x1012;
const BRect kWindowFrame(200, 100, 500, 350); // 301 by 251, the task window's size

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// What an entry window's InitCategoryMenu builds: one item per registered name, then the editor's.
BPopUpMenu* BuildCategoryMenu()
{
    BPopUpMenu* menu = new BPopUpMenu("Category", false, false, B_ITEMS_IN_COLUMN);
    std::vector<BString> names;
    if (CategoryRegistry* registry = CategoryRegistry::Current())
        names = registry->GetCategories();
    for (const BString& name : names)
        menu->AddItem(new BMenuItem(name.String(), new BMessage(kCategoryChosen)));
    menu->AddItem(new BMenuItem("<Edit Categories>", new BMessage(kEditCategories)));
    return menu;
}

struct Timing {
    double open = -1; // ms from the first item to the open pop-up; -1 when the menu came out wrong
    double teardown = -1;
};

// Runs on the display thread and waits for it.
template <typename Function> void OnDisplayThread(Function&& function)
{
    QMetaObject::invokeMethod(qApp, std::forward<Function>(function), Qt::BlockingQueuedConnection);
}

// Whether a pop-up is open on the screen; on the display thread.
bool PopUpOpen()
{
    QWidget* popup = QApplication::activePopupWidget();
    return popup != nullptr && popup->isVisible();
}

void ClosePopUps()
{
    while (QWidget* popup = QApplication::activePopupWidget())
        popup->close();
}

// Builds the pop-up and its menu field in a window, as the window's constructor does, on this thread,
// shows the window and clicks the field once the display thread has made it, until the pop-up is open;
// then closes it and deletes the window with its views and the menu. The window itself is made before
// the clock starts.
Timing TimeWendlowMenu(int names)
{
    BWindow* window = new BWindow(kWindowFrame, kWindowTitle, B_TITLED_WINDOW, B_NOT_RESIZABLE | B_NOT_ZOOMABLE);
    BView* background = new BView(window->Bounds(), "background", B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
    window->AddChild(background);

    const Clock::time_point start = Clock::now();
    BPopUpMenu* menu = BuildCategoryMenu();
    BMenuField* field = new BMenuField(
        BRect(5, 200, 65, 190), "category", nullptr, menu, B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW | B_NAVIGABLE);
    background->AddChild(field);
    window->Show();
    bool open = false;
    for (int tries = 0; tries < 1000000 && !open; tries++) {
        OnDisplayThread([&] {
            if (PopUpOpen()) {
                open = true;
                return;
            }
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (top->isVisible() && top->windowTitle() == QLatin1String(kWindowTitle)) {
                    if (QPushButton* button = top->findChild<QPushButton*>())
                        button->click();
                }
            }
            open = PopUpOpen();
        });
    }
    const Clock::time_point end = Clock::now();

    const bool whole = open && menu->CountItems() == names + 1;
    OnDisplayThread([] { ClosePopUps(); });
    const Clock::time_point closed = Clock::now();
    window->Lock();
    window->Quit(); // simply deleted, with its views and the menu
    const Clock::time_point gone = Clock::now();
    Timing timing;
    if (whole) {
        timing.open = Milliseconds(start, end);
        timing.teardown = Milliseconds(closed, gone);
    }
    return timing;
}

// A window with `build` run in it, shown, then `open` until a pop-up is up: ms, or -1 when `whole`
// says the choice came out wrong. On the display thread.
double TimeQtWindow(
    const std::function<void(QWidget*)>& build, const std::function<void()>& open, const std::function<bool()>& whole)
{
    QWidget window;
    window.setWindowTitle(QStringLiteral("Qt floor"));
    window.resize(301, 251);
    QWidget* background = new QWidget(&window);
    background->resize(301, 251);

    const Clock::time_point start = Clock::now();
    build(background);
    window.show();
    open();
    const Clock::time_point end = Clock::now();
    const bool right = PopUpOpen() && whole();
    ClosePopUps();
    return right ? Milliseconds(start, end) : -1;
}

// The same menu in Qt: a QMenu in a push button, its QActions, each carrying its code, added when it
// is about to show.
double TimeQtMenu(const QStringList& names)
{
    QMenu* menu = nullptr;
    return TimeQtWindow(
        [&](QWidget* background) {
            QPushButton* button = new QPushButton(QStringLiteral("Category"), background);
            menu = new QMenu(QStringLiteral("Category"), button);
            QObject::connect(menu, &QMenu::aboutToShow, menu, [menu, &names] {
                if (!menu->isEmpty())
                    return;
                for (const QString& name : names) {
                    QAction* action = menu->addAction(QString(name).replace(QLatin1Char('&'), QStringLiteral("&&")));
                    action->setData(kCategoryChosen);
                }
                menu->addAction(QStringLiteral("<Edit Categories>"))->setData(kEditCategories);
            });
            button->setMenu(menu);
            button->setGeometry(5, 200, 60, 20);
            menu->setObjectName(QStringLiteral("floor"));
        },
        [&] { menu->popup(menu->parentWidget()->mapToGlobal(QPoint(0, 20))); },
        [&] { return menu->actions().size() == names.size() + 1; });
}

// The same choice in Qt's combo box, filled in one call.
double TimeQtComboBox(const QStringList& names)
{
    QComboBox* box = nullptr;
    return TimeQtWindow(
        [&](QWidget* background) {
            box = new QComboBox(background);
            QStringList items = names;
            items.append(QStringLiteral("<Edit Categories>"));
            box->addItems(items);
            box->setGeometry(5, 200, 60, 20);
        },
        [&] { box->showPopup(); }, [&] { return box->count() == names.size() + 1; });
}

struct Figures {
    Size size;
    std::vector<double> wendlow;
    std::vector<double> teardown;
    std::vector<double> qmenu;
    std::vector<double> combo;
};

class MenuBench : public BApplication {
public:
    MenuBench()
        : BApplication("application/x-vnd.wendlow-menu-bench")
    {
        set_display_loop(interface_display_loop());
    }

    void ReadyToRun() override
    {
        for (const Size& size : kSizes) {
            if (!Measure(size)) {
                fFailed = true;
                break;
            }
        }
        Quit();
    }

    void Report() const
    {
        if (fFailed) {
            printf("category menu: not measured: a menu came out without its items\n");
            return;
        }
        for (const Figures& figures : fFigures) {
            const int names = figures.size.names;
            const double wendlow = Median(figures.wendlow);
            const double qmenu = Median(figures.qmenu);
            const double combo = Median(figures.combo);
            printf("menu_bench, %d names: medians of %d rounds (the QMenu: %zu), each from the first item to "
                   "the open pop-up\n",
                names, figures.size.rounds, figures.qmenu.size());
            printf("  BPopUpMenu in a BMenuField, built on the application thread:  %10.3f ms\n", wendlow);
            printf("    closed and deleted with its window:                          %10.3f ms\n",
                Median(figures.teardown));
            printf("  QComboBox, addItems, showPopup (Qt, floor):                    %10.3f ms\n", combo);
            if (figures.qmenu.empty()) {
                printf("  QMenu filled as it shows (Qt): not run, it lays out every action as it opens\n");
                printf("category menu of %d names, to its first opening: Wendlow %.3f ms, QComboBox %.3f ms; "
                       "ratio %.2f\n",
                    names, wendlow, combo, wendlow / combo);
            } else {
                printf("  QMenu filled as it shows, popup (Qt):                          %10.3f ms\n", qmenu);
                printf("category menu of %d names, to its first opening: Wendlow %.3f ms, QComboBox %.3f ms, "
                       "QMenu %.3f ms; ratios %.2f and %.2f\n",
                    names, wendlow, combo, qmenu, wendlow / combo, wendlow / qmenu);
            }
        }
    }

    bool Failed() const { return fFailed; }

private:
    bool Measure(const Size& size)
    {
        CategoryRegistry registry;
        QStringList qtNames;
        for (int i = 0; i < size.names; i++) {
            // Names of the lengths people give them, none alike.
            static const char* const kWords[] = { "Home", "Work", "Garden", "Car", "Reading list", "Taxes & bills" };
            std::string name = std::string(kWords[i % 6]) + " " + std::to_string(i + 1);
            registry.AddCategory(BString(name));
            qtNames.append(QString::fromStdString(name));
        }
        CategoryRegistry::SetCurrent(&registry);

        Figures figures { size, {}, {}, {}, {} };
        bool whole = true;
        for (int round = 0; round < size.warmUps + size.rounds && whole; round++) {
            Timing wendlow;
            double qmenu = 0;
            double combo = 0;
            const bool counted = round >= size.warmUps;
            const bool withQMenu = counted ? round - size.warmUps < size.qmenuRounds : size.qmenuRounds > 0;
            // Alternate which goes first, so that neither always meets a warmer cache.
            if (round % 2 == 0)
                wendlow = TimeWendlowMenu(size.names);
            OnDisplayThread([&] {
                if (withQMenu)
                    qmenu = TimeQtMenu(qtNames);
                combo = TimeQtComboBox(qtNames);
            });
            if (round % 2 == 1)
                wendlow = TimeWendlowMenu(size.names);
            whole = wendlow.open >= 0 && qmenu >= 0 && combo >= 0;
            if (whole && counted) {
                figures.wendlow.push_back(wendlow.open);
                figures.teardown.push_back(wendlow.teardown);
                if (withQMenu)
                    figures.qmenu.push_back(qmenu);
                figures.combo.push_back(combo);
            }
        }
        registry.ResignCurrent();
        fFigures.push_back(figures);
        return whole;
    }

    std::vector<Figures> fFigures;
    bool fFailed = false;
};

} // namespace

int main()
{
    MenuBench bench;
    bench.Run();
    bench.Report();
    return bench.Failed() ? 1 : 0;
}
