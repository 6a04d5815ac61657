#include "harness.h"
#include "race/draw.h"
#include "race/spawner.h"

using namespace testing_support;

namespace {

// The largest engine output that still places an item: u / 2^32 < the double nearest 1/90.
constexpr std::uint32_t kLastPlacing = 47721858u;

// A race at its start line, with the pictures loaded.
class SpawnerTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    LoadEverything();
    ResetRace(race_);
  }
  // A frame's caution warnings: aged by the step, then drawn.
  void DrawCautions() {
    AgeCautions(race_);
    DrawCautionSigns(race_, raceMedia);
  }
  Race race_ = FreshRace().race;
};

TEST_F(SpawnerTest, EngineOutputsCanBeChosen) {
  SetNextOutputs(race_.rng, {1u, 4294967295u, 2147483648u});
  EXPECT_EQ(race_.rng(), 1u);
  EXPECT_EQ(race_.rng(), 4294967295u);
  EXPECT_EQ(race_.rng(), 2147483648u);
}

TEST_F(SpawnerTest, NextUniformIsTheOutputOverTwoToThe32) {
  SetNextOutputs(race_.rng, {0u, 2147483648u, 4294967295u});
  EXPECT_EQ(NextUniform(race_), 0.0);
  EXPECT_EQ(NextUniform(race_), 0.5);
  EXPECT_EQ(NextUniform(race_), 4294967295.0 / 4294967296.0);
}

TEST_F(SpawnerTest, ItemsArePlacedAtTheEngineThresholds) {
  struct Case {
    const char* what;
    std::uint32_t chance, x, type;
    bool placed;
    float itemX;
    int itemType;
  } cases[] = {
      {"last placing chance, mushroom at the left edge", kLastPlacing, 0u, 1073741824u, true,
       -1.0f, kItemMushroom},
      {"first chance that places none", kLastPlacing + 1, 0u, 0u, false, 0.0f, 0},
      {"head-foot person in the middle", 0u, 2147483648u, 1073741823u, true, 0.0f,
       kItemHeadFoot},
      {"right edge rounds to one", 5u, 4294967295u, 3000000000u, true, 1.0f, kItemMushroom},
  };
  for (const Case& c : cases) {
    race_.items.clear();
    SetNextOutputs(race_.rng, {c.chance, c.x, c.type});
    SpawnItem(race_);
    ASSERT_EQ(race_.items.size(), c.placed ? 1u : 0u) << c.what;
    if (!c.placed) continue;
    const Item& item = race_.items[0];
    EXPECT_EQ(item.x, c.itemX) << c.what;
    EXPECT_EQ(item.type, c.itemType) << c.what;
    EXPECT_EQ(item.width, c.itemType == kItemMushroom ? 0.3f : 0.2f) << c.what;
    EXPECT_FALSE(item.taken) << c.what;
    EXPECT_EQ(race_.cautions[0].active, c.itemType == kItemHeadFoot ? 1 : 0) << c.what;
    race_.cautions[0] = CautionSlot{};
  }
}

TEST_F(SpawnerTest, AnItemPlacedAtTheStartLineLiesJustAheadOfZero) {
  SetNextOutputs(race_.rng, {0u, 0u, 0u});
  SpawnItem(race_);
  ASSERT_EQ(race_.items.size(), 1u);
  EXPECT_GT(race_.items[0].z, 0.0f);
  EXPECT_LT(race_.items[0].z, 1e-5f);
}

TEST_F(SpawnerTest, NearTheGoalNoItemIsAcceptedButTheEngineStillAdvances) {
  race_.distance = race_.goalDistance - static_cast<float>(100.0 / 3.0);
  SetNextOutputs(race_.rng, {0u, 0u, 0u, 99u, 0u, 0u, 0u});
  SpawnItem(race_);  // a head-foot person that falls on or past the goal
  EXPECT_TRUE(race_.items.empty());
  EXPECT_EQ(race_.cautions[0].active, 0);
  EXPECT_EQ(race_.rng(), 99u);  // three outputs were taken

  SetNextOutputs(race_.rng, {4000000000u, 7u});
  SpawnItem(race_);  // no item this frame: one output taken
  EXPECT_EQ(race_.rng(), 7u);
}

TEST_F(SpawnerTest, CautionSlotsFillUpAndFreeAfterSixtyFrames) {
  for (int i = 0; i < 33; ++i) {
    SetNextOutputs(race_.rng, {0u, static_cast<std::uint32_t>(i) << 20, 0u});
    SpawnItem(race_);
  }
  EXPECT_EQ(race_.items.size(), 33u);  // the 33rd head-foot person comes without a warning
  for (const CautionSlot& slot : race_.cautions) EXPECT_EQ(slot.active, 1);

  for (int frame = 0; frame < 60; ++frame) DrawCautions();
  EXPECT_EQ(scripted::CallsOf("DrawRotaGraph").size(), 32u * 60u);
  for (const CautionSlot& slot : race_.cautions) {
    EXPECT_EQ(slot.active, 0);
    EXPECT_EQ(slot.frames, 60);
  }
  DrawCautions();
  EXPECT_EQ(scripted::CallsOf("DrawRotaGraph").size(), 32u * 60u);

  // The first free slot takes the next warning; it is drawn at depth 0 over the rider's row.
  SetNextOutputs(race_.rng, {0u, 3221225472u, 0u});
  SpawnItem(race_);
  EXPECT_EQ(race_.cautions[0].active, 1);
  DrawCautions();
  const int handle = static_cast<itemdraw&>(*raceMedia.cautionSprite).handle;
  EXPECT_EQ(scripted::CallsOf("DrawRotaGraph").back().args,
            "470 380 1 0 " + std::to_string(handle) + " 1 0");
  EXPECT_EQ(race_.cautions[0].frames, 1);
}

}  // namespace
