// Building an entry window's category pop-up of 1,000 names against building the same menu in Qt
// directly. bench/ is a measuring tool, not part of Wendlow, so it may use Qt itself for the floor.
//
// As in the application, the pop-up is built on the application thread while a window is being
// built, and every call into the interface kit is handed to the display thread. The floor is built
// on the display thread, where Qt lives. Rounds alternate, side by side in one run; medians.

#include "app/registry/CategoryRegistry.h"

#include <Application.h>
#include <DisplayLoop.h>
#include <InterfaceDefs.h>
#include <MenuField.h>
#include <MenuItem.h>
#include <Message.h>
#include <PopUpMenu.h>
#include <String.h>
#include <View.h>
#include <Window.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMetaObject>
#include <QPushButton>
#include <QStringList>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const int kNames = 1000;
const int kWarmUps = 2;
const int kRounds = 15;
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

// Builds the pop-up and its menu field in a window, as the window's constructor does, on this thread.
// The window itself is made before the clock starts and deleted after it stops. -1 when the menu came
// out wrong.
double TimeWendlowMenu()
{
    BWindow* window = new BWindow(kWindowFrame, "Category menu", B_TITLED_WINDOW, B_NOT_RESIZABLE | B_NOT_ZOOMABLE);
    BView* background = new BView(window->Bounds(), "background", B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
    window->AddChild(background);

    const Clock::time_point start = Clock::now();
    BPopUpMenu* menu = BuildCategoryMenu();
    BMenuField* field = new BMenuField(
        BRect(5, 200, 65, 190), "category", nullptr, menu, B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW | B_NAVIGABLE);
    background->AddChild(field);
    const Clock::time_point end = Clock::now();

    const bool whole = menu->CountItems() == kNames + 1;
    window->Quit(); // never shown: simply deleted, with its views and the menu
    return whole ? Milliseconds(start, end) : -1;
}

// The same menu in Qt: a QMenu of QActions, each carrying its code, in a push button of a window.
double TimeQtMenu(const QStringList& names)
{
    QWidget window;
    window.resize(301, 251);
    QWidget* background = new QWidget(&window);
    background->resize(301, 251);

    const Clock::time_point start = Clock::now();
    QPushButton* button = new QPushButton(QStringLiteral("Category"), background);
    QMenu* menu = new QMenu(QStringLiteral("Category"), button);
    for (const QString& name : names) {
        QAction* action = menu->addAction(QString(name).replace(QLatin1Char('&'), QStringLiteral("&&")));
        action->setData(kCategoryChosen);
    }
    menu->addAction(QStringLiteral("<Edit Categories>"))->setData(kEditCategories);
    button->setMenu(menu);
    button->setGeometry(5, 200, 60, 20);
    const Clock::time_point end = Clock::now();

    return menu->actions().size() == kNames + 1 ? Milliseconds(start, end) : -1;
}

// Runs on the display thread and waits for it.
template <typename Function> void OnDisplayThread(Function&& function)
{
    QMetaObject::invokeMethod(qApp, std::forward<Function>(function), Qt::BlockingQueuedConnection);
}

class MenuBench : public BApplication {
public:
    MenuBench()
        : BApplication("application/x-vnd.wendlow-menu-bench")
    {
        set_display_loop(interface_display_loop());
    }

    void ReadyToRun() override
    {
        std::vector<BString> names;
        QStringList qtNames;
        for (int i = 0; i < kNames; i++) {
            // Names of the lengths people give them, none alike.
            static const char* const kWords[] = { "Home", "Work", "Garden", "Car", "Reading list", "Taxes & bills" };
            std::string name = std::string(kWords[i % 6]) + " " + std::to_string(i + 1);
            fRegistry.AddCategory(BString(name));
            qtNames.append(QString::fromStdString(name));
        }
        CategoryRegistry::SetCurrent(&fRegistry);

        for (int round = 0; round < kWarmUps + kRounds; round++) {
            double wendlow = 0;
            double inline_ = 0;
            double qt = 0;
            // Alternate which goes first, so that neither always meets a warmer cache.
            if (round % 2 == 0)
                wendlow = TimeWendlowMenu();
            OnDisplayThread([&] { qt = TimeQtMenu(qtNames); });
            OnDisplayThread([&] { inline_ = TimeWendlowMenu(); });
            if (round % 2 == 1)
                wendlow = TimeWendlowMenu();
            if (wendlow < 0 || qt < 0 || inline_ < 0) {
                fFailed = true;
                break;
            }
            if (round >= kWarmUps) {
                fWendlow.push_back(wendlow);
                fInline.push_back(inline_);
                fQt.push_back(qt);
            }
        }
        fRegistry.ResignCurrent();
        Quit();
    }

    void Report() const
    {
        if (fFailed || fQt.empty()) {
            printf(
                "category menu of %d names: not measured: a menu came out without its %d items\n", kNames, kNames + 1);
            return;
        }
        const double wendlow = Median(fWendlow);
        const double inline_ = Median(fInline);
        const double qt = Median(fQt);
        printf("menu_bench: medians of %d rounds\n", kRounds);
        printf("  BPopUpMenu, %d items, in a BMenuField, built on the application thread: %8.3f ms\n", kNames + 1,
            wendlow);
        printf("  the same, built on the display thread (no hand-offs):                 %8.3f ms\n", inline_);
        printf("  QMenu, %d QActions, in a QPushButton (floor):                       %8.3f ms\n", kNames + 1, qt);
        printf("category menu of %d names: Wendlow %.3f ms, Qt %.3f ms, ratio %.1f (%.1f without hand-offs)\n", kNames,
            wendlow, qt, wendlow / qt, inline_ / qt);
    }

    bool Failed() const { return fFailed; }

private:
    CategoryRegistry fRegistry;
    std::vector<double> fWendlow;
    std::vector<double> fInline;
    std::vector<double> fQt;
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
