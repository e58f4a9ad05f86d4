// The print routine of the printouts on a recording surface: title lines, body lines and page breaks, and
// what a print that cannot start or stops part-way answers.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dialogs/common/printout.h"
#include "platform/os/prompt.h"
#include "platform/ui/print.h"

namespace dob::dialogs {
namespace {

using dob::ui::RecordingPrintSurface;
using Event = RecordingPrintSurface::Event;

// A printout of n body lines "line 1" ... "line n".
class CountedPrintout final : public CPrintout {
public:
  // The device is named "Kasa 1" with kind 1, which gives the title of a cash register printout.
  explicit CountedPrintout(int count) : m_count(count) { setDevice("Kasa 1", 1); }
  // The flag is ignored. beginPrintout runs before the body lines are added.
  void buildPrintout(bool) override {
    beginPrintout();
    for (int i = 1; i <= m_count; ++i) lines() << "line " << int32_t{i} << kEndLine;
  }

private:
  int m_count;
};

// Keeps only the recorded events of one kind, in their recorded order.
std::vector<Event> eventsOf(const RecordingPrintSurface& surface, Event::Kind kind) {
  std::vector<Event> found;
  for (const Event& event : surface.events()) {
    if (event.kind == kind) found.push_back(event);
  }
  return found;
}

struct PrintFixture : ::testing::Test {
  // Builds and prints on a recording surface of the given page height.
  bool print(CPrintout& printout, RecordingPrintSurface& surface) {
    printout.buildPrintout(true);
    printout.lines().trimTrailingEmpty();
    return printout.printOn(surface);
  }
  dob::os::PromptRecorder prompts;
};

using PrintRoutine = PrintFixture;

// One line on a tall page gives nine events. The document "Konfiguracja" starts, then a page, then
// an 11.2-point Courier font. The two title lines follow, each centred across the full 4800 width
// in a 160-high band from y 200. Then come an 8-point body font, the one line, and the page and
// document ends.
TEST_F(PrintRoutine, TitleLinesCentredInTheirBandsThenTheBodyInItsFont) {
  CountedPrintout printout(1);
  RecordingPrintSurface surface(4800, 6600);
  ASSERT_TRUE(print(printout, surface));
  const std::vector<Event>& events = surface.events();
  ASSERT_EQ(events.size(), 9u);
  EXPECT_EQ(events[0].kind, Event::Kind::StartDocument);
  EXPECT_EQ(events[0].text, "Konfiguracja");
  EXPECT_EQ(events[1].kind, Event::Kind::StartPage);
  EXPECT_EQ(events[2].kind, Event::Kind::Font);
  EXPECT_EQ(events[2].text, "Courier");
  EXPECT_DOUBLE_EQ(events[2].points, 11.2);
  EXPECT_EQ(events[3].text, "Wydruk konfiguracji kasy fiskalnej");
  EXPECT_EQ(std::vector<int>({events[3].x, events[3].y, events[3].right, events[3].bottom}),
            std::vector<int>({0, 200, 4800, 360}));
  EXPECT_EQ(events[4].text, "'Kasa 1'");
  EXPECT_EQ(std::vector<int>({events[4].x, events[4].y, events[4].right, events[4].bottom}),
            std::vector<int>({0, 360, 4800, 520}));
  EXPECT_DOUBLE_EQ(events[5].points, 8);
  EXPECT_EQ(events[6].kind, Event::Kind::Text);
  EXPECT_EQ(events[6].text, "line 1");
  EXPECT_EQ(events[7].kind, Event::Kind::EndPage);
  EXPECT_EQ(events[8].kind, Event::Kind::EndDocument);
  EXPECT_TRUE(prompts.prompts().empty());
}

// Body lines are 80 apart. On the first page they start at 680, below the titles, and on later
// pages at 200. A line goes to the next page when its bottom would pass the page height.
TEST_F(PrintRoutine, PageBreaks) {
  struct Case {
    int height;
    int lines;
    std::vector<std::vector<int>> pagesAndYs;  // per line: page, y
  };
  const std::vector<Case> cases = {
      // 1000 + 80 fits in 1100; 1080 + 80 does not.
      {1100, 6, {{1, 680}, {1, 760}, {1, 840}, {1, 920}, {1, 1000}, {2, 200}}},
      // Exactly fitting: 680 + 80 = 760.
      {760, 2, {{1, 680}, {2, 200}}},
      // A page too small for any line still prints one line per page.
      {100, 3, {{2, 200}, {3, 200}, {4, 200}}},
      {1100, 16, {{1, 680}, {1, 760}, {1, 840}, {1, 920}, {1, 1000}, {2, 200}, {2, 280}, {2, 360}, {2, 440},
                  {2, 520}, {2, 600}, {2, 680}, {2, 760}, {2, 840}, {2, 920}, {2, 1000}}},
  };
  for (const Case& c : cases) {
    CountedPrintout printout(c.lines);
    RecordingPrintSurface surface(4800, c.height);
    ASSERT_TRUE(print(printout, surface)) << c.height;
    const auto placed = surface.placedTexts();
    ASSERT_EQ(placed.size(), c.pagesAndYs.size()) << c.height;
    for (std::size_t i = 0; i < placed.size(); ++i) {
      EXPECT_EQ(placed[i].page, c.pagesAndYs[i][0]) << c.height << " line " << i + 1;
      EXPECT_EQ(placed[i].y, c.pagesAndYs[i][1]) << c.height << " line " << i + 1;
      // Every body line starts at the left margin of 100.
      EXPECT_EQ(placed[i].x, 100);
      EXPECT_EQ(placed[i].text, "line " + std::to_string(i + 1));
    }
    // Each page that was started is also ended.
    EXPECT_EQ(eventsOf(surface, Event::Kind::StartPage).size(), eventsOf(surface, Event::Kind::EndPage).size());
  }
}

// When fonts cannot be set, the printout goes on without Font events and places both lines.
TEST_F(PrintRoutine, WithoutFontsTheTextIsStillPrinted) {
  CountedPrintout printout(2);
  RecordingPrintSurface surface(4800, 6600);
  surface.failFonts = true;
  ASSERT_TRUE(print(printout, surface));
  EXPECT_TRUE(eventsOf(surface, Event::Kind::Font).empty());
  EXPECT_EQ(surface.placedTexts().size(), 2u);
}

// Each failure makes printing return false with one error prompt titled "Konfiguracja". A failing
// document start prints nothing and is not aborted. A failing first page prints nothing and
// aborts. A failing second page keeps the 5 lines of page 1 and aborts. A failing document end
// keeps all 6 lines without an abort.
TEST_F(PrintRoutine, APrintThatCannotStartOrStopsPartWayIsAFailure) {
  struct Case {
    const char* what;
    bool failDocument;
    int failPage;
    bool failEnd;
    std::size_t linesPrinted;
    bool aborted;
  };
  for (const Case& c : {Case{"document", true, 0, false, 0, false}, Case{"first page", false, 1, false, 0, true},
                        Case{"second page", false, 2, false, 5, true}, Case{"end", false, 0, true, 6, false}}) {
    prompts.clear();
    CountedPrintout printout(6);
    RecordingPrintSurface surface(4800, 1100);
    surface.failStartDocument = c.failDocument;
    surface.failPage = c.failPage;
    surface.failEndDocument = c.failEnd;
    EXPECT_FALSE(print(printout, surface)) << c.what;
    EXPECT_EQ(surface.placedTexts().size(), c.linesPrinted) << c.what;
    EXPECT_EQ(eventsOf(surface, Event::Kind::Abort).size(), c.aborted ? 1u : 0u) << c.what;
    ASSERT_EQ(prompts.prompts().size(), 1u) << c.what;
    EXPECT_EQ(prompts.prompts().front().caption, "Konfiguracja");
    EXPECT_EQ(prompts.prompts().front().style & MB_ICONERROR, MB_ICONERROR);
  }
}

// The print dialog runner decides the outcome: returning no surface means cancel, which fails
// without a prompt, and a surface is printed on. Both calls ask under the document name
// "Konfiguracja".
TEST_F(PrintRoutine, ThePrintDialogPicksTheSurfaceOrCancels) {
  std::vector<std::string> asked;
  RecordingPrintSurface* chosen = nullptr;
  bool cancel = true;
  const auto previous = dob::ui::setPrintDialogRunner([&](const dob::ui::PrintRequest& request) {
    asked.push_back(request.documentName);
    if (cancel) return std::unique_ptr<dob::ui::PrintSurface>();
    auto surface = std::make_unique<RecordingPrintSurface>(4800, 6600);
    chosen = surface.get();
    return std::unique_ptr<dob::ui::PrintSurface>(std::move(surface));
  });
  CountedPrintout printout(3);
  EXPECT_FALSE(printout.printConfiguration());
  EXPECT_TRUE(prompts.prompts().empty());
  cancel = false;
  EXPECT_TRUE(printout.printConfiguration());
  EXPECT_EQ(asked, (std::vector<std::string>{"Konfiguracja", "Konfiguracja"}));
  EXPECT_NE(chosen, nullptr);  // the surface lived through the print and is gone with it
  dob::ui::setPrintDialogRunner(previous);
}

// With no print dialog runner installed, printConfiguration returns false.
TEST(PrintRoutineWithoutDisplay, ThePrintDialogAnswersCancel) {
  CountedPrintout printout(1);
  EXPECT_FALSE(printout.printConfiguration());
}

}  // namespace
}  // namespace dob::dialogs
