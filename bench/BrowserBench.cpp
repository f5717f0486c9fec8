// The entries browser against the floor of the same work, in one run:
//   listing 10,000 tasks until every one is a row of the window's list, against C that lists the
//   folders and reads the same attributes on as many reader threads as the browser's scanner, each
//   file opened relative to its folder and read through the descriptor, as the scanner reads it;
//   sorting the 10,000 rows by deadline (the catalog's sorter, and the list view re-sorting itself)
//   against std::stable_sort of the same keys laid out as the sorter lays them out (each key beside
//   its row's index);
//   one entry changed by setxattr until the list shows it, against the inotify event's own arrival and
//   against a bare QTreeView of as many rows drawing one cell whose text was set.
// Works in a temporary folder of its own; the window is Qt's offscreen one.
//
// With arguments, one measurement of a large folder in a process of its own, so that its peak memory is
// its own (scripts/run-bench runs them side by side):
//   browser_bench make FOLDER COUNT    makes COUNT tasks in FOLDER/Tasks, 250 to a subfolder
//   browser_bench list FOLDER COUNT    the browser, from making the window to COUNT rows listed and drawn
//   browser_bench floor FOLDER COUNT   a bare QTreeView over a table model, fed by eight reader threads
//                                      that read the same attributes and format the same cells, sorted
//                                      by deadline as the browser's list starts
// The last two print "shown_ms=... hwm_kib=..." (VmHWM once the list is drawn).
#include "browser/BrowserWindow.h"
#include "browser/EntryColumns.h"
#include "catalog/EntryScanner.h"
#include "catalog/EntrySorter.h"

#include <interface/ColumnListView.h>
#include <interface/ColumnRow.h>
#include <interface/testing/InterfaceTester.h>
#include <kernel/OS.h>

#include <QAbstractTableModel>
#include <QApplication>
#include <QCoreApplication>
#include <QStandardItemModel>
#include <QTreeView>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <ftw.h>
#include <functional>
#include <poll.h>
#include <random>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const int kEntries = 10000;
const int kRounds = 5;
const int kChanges = 21;
// The first deadline: a day after the run starts, so that none is overdue while it runs.
const time_t kBase = real_time_clock() + 24 * 3600;

double Milliseconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

size_t Typed(char* value, const char* code, const void* data, size_t length)
{
    memcpy(value, code, 4);
    memcpy(value + 4, data, length);
    return 4 + length;
}

void SetText(int fd, const char* name, const std::string& text)
{
    std::string value = std::string("CSTR") + text + std::string(1, '\0');
    fsetxattr(fd, name, value.data(), value.size(), 0);
}

// Tasks as people write them, spread over folders as a user files them (40, or 250 tasks to a folder for
// more); task 0 is due first.
bool MakeEntries(const std::string& folder, int count = kEntries)
{
    if (mkdir((folder + "/Tasks").c_str(), 0755) != 0)
        return false;
    const int folders = std::max(40, count / 250);
    for (int i = 0; i < count; i++) {
        const std::string sub = folder + "/Tasks/" + std::to_string(i % folders);
        mkdir(sub.c_str(), 0755);
        const std::string path = sub + "/" + std::to_string(i);
        const int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        char value[64];
        const int32_t deadline = static_cast<int32_t>(kBase + static_cast<time_t>(i) * 3600);
        const uint32_t priority = 1 + static_cast<uint32_t>(i % 3);
        const uint16_t status = static_cast<uint16_t>(i % 101);
        fsetxattr(fd, "user.mime_type", "text/task", 9, 0);
        fsetxattr(fd, "user.TASK:deadline", value, Typed(value, "TIME", &deadline, sizeof(deadline)), 0);
        fsetxattr(fd, "user.TASK:priority", value, Typed(value, "LONG", &priority, sizeof(priority)), 0);
        fsetxattr(fd, "user.TASK:status", value, Typed(value, "SHRT", &status, sizeof(status)), 0);
        SetText(fd, "user.TASK:summary", "Call the supplier about order " + std::to_string(i));
        SetText(fd, "user.TASK:description",
            "Ask for the delivery date, the invoice and the contact, item " + std::to_string(i));
        SetText(fd, "user.TASK:category", i % 3 == 0 ? "Work" : "Home");
        close(fd);
    }
    return true;
}

// The floor: the folders listed, then each file's type read and its six attributes, through a
// descriptor opened relative to its folder, by as many threads as the scanner starts (one per core, 8
// at most). The number of tasks found.
int FloorRead(const std::string& top)
{
    static const char* const names[] = { "user.TASK:priority", "user.TASK:status", "user.TASK:deadline",
        "user.TASK:summary", "user.TASK:description", "user.TASK:category" };
    std::vector<int> folders;
    std::vector<std::pair<int, std::string>> files;
    std::function<void(const std::string&)> list = [&](const std::string& folder) {
        const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return;
        DIR* dir = fdopendir(dup(fd));
        if (dir == nullptr) {
            close(fd);
            return;
        }
        folders.push_back(fd);
        while (struct dirent* entry = readdir(dir)) {
            if (entry->d_name[0] == '.')
                continue;
            if (entry->d_type == DT_DIR)
                list(folder + "/" + entry->d_name);
            else
                files.emplace_back(fd, entry->d_name);
        }
        closedir(dir);
    };
    list(top);

    std::atomic<size_t> next { 0 };
    std::atomic<int> found { 0 };
    auto reader = [&] {
        char value[4096];
        for (size_t i = next++; i < files.size(); i = next++) {
            const int fd = openat(files[i].first, files[i].second.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0)
                continue;
            const ssize_t type = fgetxattr(fd, "user.mime_type", value, sizeof(value));
            if (type == 9 && memcmp(value, "text/task", 9) == 0) {
                for (const char* name : names)
                    fgetxattr(fd, name, value, sizeof(value));
                found++;
            }
            close(fd);
        }
    };
    const int threads = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 8);
    std::vector<std::thread> readers;
    for (int i = 1; i < threads; i++)
        readers.emplace_back(reader);
    reader();
    for (std::thread& thread : readers)
        thread.join();
    for (int fd : folders)
        close(fd);
    return found.load();
}

int RemoveOne(const char* path, const struct stat*, int, struct FTW*)
{
    return remove(path);
}

// The floor of showing a change: a QTreeView of as many rows and columns, its first row's summary set
// until the view has drawn it; each change after 2 ms of the display loop running, as the browser's.
std::vector<double> BareTreeChanges()
{
    struct Tree : QTreeView {
        Clock::time_point painted;
        void paintEvent(QPaintEvent* event) override
        {
            QTreeView::paintEvent(event);
            painted = Clock::now();
        }
    };
    QStandardItemModel model(kEntries, EntryColumns::TASK_COLUMNS);
    for (int row = 0; row < kEntries; row++) {
        for (int column = 0; column < EntryColumns::TASK_COLUMNS; column++) {
            model.setItem(row, column,
                new QStandardItem(column == EntryColumns::TASK_SUMMARY
                        ? QString("Call the supplier about order %1").arg(row)
                        : QString::number(row % 101)));
        }
    }
    Tree tree;
    tree.setModel(&model);
    tree.setRootIsDecorated(false);
    tree.setUniformRowHeights(true);
    tree.setAlternatingRowColors(true);
    tree.resize(860, 480);
    tree.show();
    std::vector<double> times;
    for (int change = 0; change < kChanges; change++) {
        for (const Clock::time_point settled = Clock::now() + std::chrono::milliseconds(2); Clock::now() < settled;)
            QCoreApplication::processEvents();
        tree.painted = Clock::time_point();
        const Clock::time_point start = Clock::now();
        model.item(0, EntryColumns::TASK_SUMMARY)->setText(QString("Changed %1").arg(change));
        while (tree.painted == Clock::time_point() && Clock::now() - start < std::chrono::seconds(10))
            QCoreApplication::processEvents();
        if (change > 0 && tree.painted != Clock::time_point())
            times.push_back(Milliseconds(start, tree.painted));
    }
    return times;
}

// The first shown row's summary.
std::string FirstSummary(BColumnListView* list)
{
    BColumnRow row;
    return list->RowAt(0, &row) ? std::string(row.FieldText(EntryColumns::TASK_SUMMARY)) : std::string();
}

// ---- one large folder, in a process of its own

// The process's peak resident set so far, in KiB; 0 when unknown.
long PeakKib()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return 0;
}

// A row of the floor's table: the cells as the browser shows them, and the deadline it sorts by.
struct FloorRow {
    QString cells[EntryColumns::TASK_COLUMNS];
    int64 deadline = 0;
};

class FloorModel : public QAbstractTableModel {
public:
    std::vector<FloorRow> rows;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(rows.size());
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : EntryColumns::TASK_COLUMNS;
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole || !index.isValid())
            return QVariant();
        return rows[static_cast<size_t>(index.row())].cells[index.column()];
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (role != Qt::DisplayRole || orientation != Qt::Horizontal)
            return QVariant();
        return QString::fromUtf8(EntryColumns::TaskTitle(section));
    }
};

struct PaintedTree : QTreeView {
    bool painted = false;
    void paintEvent(QPaintEvent* event) override
    {
        QTreeView::paintEvent(event);
        painted = true;
    }
};

// A typed attribute's data after its four-byte type code; the bytes read, or -1.
ssize_t ReadTyped(int fd, const char* name, char* value, size_t size)
{
    const ssize_t length = fgetxattr(fd, name, value, size);
    return length < 4 ? -1 : length - 4;
}

QString FloorText(int fd, const char* name, char* value, size_t size)
{
    const ssize_t length = ReadTyped(fd, name, value, size);
    if (length <= 0)
        return QString();
    return QString::fromUtf8(value + 4, static_cast<qsizetype>(strnlen(value + 4, static_cast<size_t>(length))));
}

// What a Qt program does at the least to show the folder's tasks: the folders listed, each file's type
// and six attributes read on eight threads, the cells formatted there, then sorted by deadline and shown.
int FloorList(const std::string& top, int count)
{
    int argc = 1;
    char name[] = "browser_bench";
    char* argv[] = { name, nullptr };
    QApplication application(argc, argv);

    const Clock::time_point start = Clock::now();
    std::vector<int> folders;
    std::vector<std::pair<int, std::string>> files;
    std::function<void(const std::string&)> list = [&](const std::string& folder) {
        const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return;
        DIR* dir = fdopendir(dup(fd));
        if (dir == nullptr) {
            close(fd);
            return;
        }
        folders.push_back(fd);
        while (struct dirent* entry = readdir(dir)) {
            if (entry->d_name[0] == '.')
                continue;
            if (entry->d_type == DT_DIR)
                list(folder + "/" + entry->d_name);
            else
                files.emplace_back(fd, entry->d_name);
        }
        closedir(dir);
    };
    list(top);

    const int threads = 8;
    std::vector<std::vector<FloorRow>> read(threads);
    std::atomic<size_t> next { 0 };
    auto reader = [&](std::vector<FloorRow>* into) {
        char value[4096];
        for (size_t i = next++; i < files.size(); i = next++) {
            const int fd = openat(files[i].first, files[i].second.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0)
                continue;
            const ssize_t type = fgetxattr(fd, "user.mime_type", value, sizeof(value));
            if (type == 9 && memcmp(value, "text/task", 9) == 0) {
                FloorRow row;
                uint32_t priority = 0;
                if (ReadTyped(fd, "user.TASK:priority", value, sizeof(value)) >= 4)
                    memcpy(&priority, value + 4, 4);
                uint16_t status = 0;
                if (ReadTyped(fd, "user.TASK:status", value, sizeof(value)) >= 2)
                    memcpy(&status, value + 4, 2);
                int32_t deadline = 0;
                if (ReadTyped(fd, "user.TASK:deadline", value, sizeof(value)) >= 4)
                    memcpy(&deadline, value + 4, 4);
                row.cells[EntryColumns::TASK_SUMMARY] = FloorText(fd, "user.TASK:summary", value, sizeof(value));
                FloorText(fd, "user.TASK:description", value, sizeof(value));
                row.cells[EntryColumns::TASK_CATEGORY] = FloorText(fd, "user.TASK:category", value, sizeof(value));
                row.cells[EntryColumns::TASK_PRIORITY] = QString::number(priority);
                row.cells[EntryColumns::TASK_STATUS] = QString::number(status) + QStringLiteral(" %");
                const time_t when = deadline;
                struct tm local;
                char shown[64];
                if (localtime_r(&when, &local) != nullptr) {
                    const size_t length = strftime(shown, sizeof(shown), "%x %H:%M", &local);
                    row.cells[EntryColumns::TASK_DEADLINE] = QString::fromUtf8(shown, static_cast<qsizetype>(length));
                }
                row.deadline = deadline;
                into->push_back(std::move(row));
            }
            close(fd);
        }
    };
    std::vector<std::thread> readers;
    for (int i = 1; i < threads; i++)
        readers.emplace_back(reader, &read[static_cast<size_t>(i)]);
    reader(&read[0]);
    for (std::thread& thread : readers)
        thread.join();
    for (int fd : folders)
        close(fd);

    FloorModel model;
    for (std::vector<FloorRow>& part : read) {
        std::move(part.begin(), part.end(), std::back_inserter(model.rows));
        std::vector<FloorRow>().swap(part);
    }
    std::stable_sort(model.rows.begin(), model.rows.end(),
        [](const FloorRow& a, const FloorRow& b) { return a.deadline < b.deadline; });
    PaintedTree tree;
    tree.setModel(&model);
    tree.setRootIsDecorated(false);
    tree.setUniformRowHeights(true);
    tree.setAlternatingRowColors(true);
    tree.resize(860, 480);
    tree.show();
    while (!tree.painted)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const Clock::time_point end = Clock::now();
    if (model.rowCount() != count) {
        fprintf(stderr, "browser_bench: the floor listed %d tasks, not %d\n", model.rowCount(), count);
        return 1;
    }
    printf("shown_ms=%.1f hwm_kib=%ld\n", Milliseconds(start, end), PeakKib());
    return 0;
}

// The browser from making its window to every task a row of its list, drawn.
int BrowserList(const std::string& folder, int count)
{
    BInterfaceTester tester;
    const Clock::time_point start = Clock::now();
    BrowserWindow* window = new BrowserWindow(folder.c_str(), nullptr, {});
    window->Show();
    auto* list = dynamic_cast<BColumnListView*>(tester.FindView(window, "task_list"));
    if (list == nullptr || !tester.WaitFor([&] { return list->CountRows() == count; }, 600000000)) {
        fprintf(stderr, "browser_bench: the list did not fill\n");
        return 1;
    }
    tester.Pump();
    const Clock::time_point end = Clock::now();
    printf("shown_ms=%.1f hwm_kib=%ld\n", Milliseconds(start, end), PeakKib());
    tester.CloseWindow(window);
    tester.WaitForWindowClosed(window);
    return 0;
}

int LargeFolder(const char* mode, const std::string& folder, int count)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (count <= 0) {
        fprintf(stderr, "browser_bench: no count\n");
        return 2;
    }
    if (strcmp(mode, "make") == 0) {
        if (!MakeEntries(folder, count)) {
            perror("browser_bench: making the entries");
            return 1;
        }
        return 0;
    }
    if (strcmp(mode, "list") == 0)
        return BrowserList(folder, count);
    if (strcmp(mode, "floor") == 0)
        return FloorList(folder, count);
    fprintf(stderr, "browser_bench: no such measurement: %s\n", mode);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4)
        return LargeFolder(argv[1], argv[2], atoi(argv[3]));
    if (argc != 1) {
        fprintf(stderr, "usage: browser_bench [make|list|floor FOLDER COUNT]\n");
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    char scratch[] = "/tmp/wendlow-browser-bench-XXXXXX";
    if (mkdtemp(scratch) == nullptr) {
        perror("browser_bench");
        return 1;
    }
    const std::string folder = scratch;
    if (!MakeEntries(folder)) {
        perror("browser_bench: making the entries");
        return 1;
    }
    BInterfaceTester tester;

    // ---- listing and showing
    std::vector<double> listed, floor;
    BrowserWindow* window = nullptr;
    BColumnListView* list = nullptr;
    for (int round = 0; round <= kRounds; round++) {
        const Clock::time_point floorStart = Clock::now();
        const int read = FloorRead(folder);
        const Clock::time_point floorEnd = Clock::now();
        if (read != kEntries) {
            fprintf(stderr, "browser_bench: the floor read %d entries, not %d\n", read, kEntries);
            return 1;
        }

        const Clock::time_point start = Clock::now();
        window = new BrowserWindow(folder.c_str(), nullptr, {});
        window->Show();
        list = dynamic_cast<BColumnListView*>(tester.FindView(window, "task_list"));
        if (list == nullptr || !tester.WaitFor([&] { return list->CountRows() == kEntries; }, 120000000)) {
            fprintf(stderr, "browser_bench: the list did not fill\n");
            return 1;
        }
        const Clock::time_point end = Clock::now();
        if (round > 0) {
            listed.push_back(Milliseconds(start, end));
            floor.push_back(Milliseconds(floorStart, floorEnd));
        }
        printf("  round %d: browser %.1f ms to %d rows shown; C floor %.1f ms\n", round, Milliseconds(start, end),
            kEntries, Milliseconds(floorStart, floorEnd));
        if (round < kRounds) {
            tester.CloseWindow(window);
            tester.WaitForWindowClosed(window);
        }
    }

    // ---- sorting
    std::vector<EntryRow> rows;
    ScanSummary summary;
    EntryScanner::Scan(folder.c_str(), &rows, &summary);
    std::vector<uint32> shuffled(rows.size());
    for (uint32 i = 0; i < shuffled.size(); i++)
        shuffled[i] = i;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    std::vector<double> sorter, stable, view;
    for (int round = 0; round <= kRounds; round++) {
        std::vector<uint32> order = shuffled;
        Clock::time_point start = Clock::now();
        EntrySorter::Sort(rows, &order, COLUMN_DEADLINE);
        Clock::time_point end = Clock::now();
        const double sorted = Milliseconds(start, end);

        // The same keys, each beside its row's index as the sorter lays them out, taken out beforehand:
        // what the sort alone costs. Missing ones last, as ours.
        std::vector<std::pair<int64, uint32>> keys;
        keys.reserve(shuffled.size());
        for (uint32 index : shuffled) {
            const EntryRow& row = rows[index];
            keys.emplace_back(row.Has(FIELD_DEADLINE) && row.deadline != 0 ? row.deadline : INT64_MAX, index);
        }
        start = Clock::now();
        std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        end = Clock::now();
        const double floorSort = Milliseconds(start, end);
        std::vector<uint32> plain(keys.size());
        for (size_t i = 0; i < keys.size(); i++)
            plain[i] = keys[i].second;
        if (plain != order) {
            fprintf(stderr, "browser_bench: the two sorts disagree\n");
            return 1;
        }

        // The window's list turned round by its header's second click, and back.
        start = Clock::now();
        list->SetSortColumn(EntryColumns::TASK_DEADLINE, round % 2 != 0);
        tester.Pump();
        end = Clock::now();
        const double resorted = Milliseconds(start, end);
        if (round > 0) {
            sorter.push_back(sorted);
            stable.push_back(floorSort);
            view.push_back(resorted);
        }
        printf("  round %d: sorting %zu rows by deadline: sorter %.2f ms, list view %.2f ms; std::stable_sort "
               "%.2f ms\n",
            round, rows.size(), sorted, resorted, floorSort);
    }
    list->SetSortColumn(EntryColumns::TASK_DEADLINE, true);
    tester.Pump();

    // ---- one change
    std::string first = folder + "/Tasks/0/0";
    const int inotifyFd = inotify_init1(IN_CLOEXEC);
    inotify_add_watch(inotifyFd, (folder + "/Tasks/0").c_str(), IN_ATTRIB);
    std::vector<double> shown, arrived;
    for (int change = 0; change < kChanges; change++) {
        // Each change comes to a window that is done with the one before (which it still tells its
        // lists after they show it, and draws), as one change made by hand would.
        for (const Clock::time_point settled = Clock::now() + std::chrono::milliseconds(2); Clock::now() < settled;)
            tester.Pump();
        const std::string text = "Changed " + std::to_string(change);
        std::atomic<bool> done { false };
        Clock::time_point arrival;
        std::thread reader([&] {
            alignas(struct inotify_event) char buffer[4096];
            struct pollfd ready = { inotifyFd, POLLIN, 0 };
            if (poll(&ready, 1, 10000) > 0 && read(inotifyFd, buffer, sizeof(buffer)) > 0)
                arrival = Clock::now();
            done.store(true);
        });
        const int fd = open(first.c_str(), O_WRONLY | O_CLOEXEC);
        const Clock::time_point start = Clock::now();
        SetText(fd, "user.TASK:summary", text);
        const bool seen = tester.WaitFor([&] { return FirstSummary(list) == text; }, 10000000);
        const Clock::time_point end = Clock::now();
        close(fd);
        reader.join();
        if (!seen || !done.load()) {
            fprintf(stderr, "browser_bench: the change did not show\n");
            return 1;
        }
        if (change > 0) {
            shown.push_back(Milliseconds(start, end));
            arrived.push_back(Milliseconds(start, arrival));
        }
    }
    close(inotifyFd);
    tester.CloseWindow(window);
    tester.WaitForWindowClosed(window);
    nftw(scratch, RemoveOne, 16, FTW_DEPTH | FTW_PHYS);
    const std::vector<double> bare = BareTreeChanges();
    if (bare.empty()) {
        fprintf(stderr, "browser_bench: the bare tree view drew nothing\n");
        return 1;
    }

    const double listMs = Median(listed);
    const double floorMs = Median(floor);
    printf("listing %d tasks until every row shows: browser %.1f ms, C floor (the same reader threads, "
           "fgetxattr) %.1f ms, ratio %.2f\n",
        kEntries, listMs, floorMs, listMs / floorMs);
    printf("sorting %d rows by deadline: sorter %.2f ms, list view (with Qt laying out and drawing its rows) %.2f ms, "
           "std::stable_sort of the same (key, row) pairs %.2f ms, ratios %.2f and %.2f\n",
        kEntries, Median(sorter), Median(view), Median(stable), Median(sorter) / Median(stable),
        Median(view) / Median(stable));
    printf("one change shown after setxattr: %.3f ms, the inotify event's arrival %.3f ms, ratio %.2f; a bare "
           "QTreeView drawing one cell set anew %.3f ms, ratio %.2f\n",
        Median(shown), Median(arrived), Median(shown) / Median(arrived), Median(bare), Median(shown) / Median(bare));
    return 0;
}
