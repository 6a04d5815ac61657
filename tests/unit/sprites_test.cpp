/*
 * Checks how items reach the screen. Project maps a road point, x across and z ahead of the rider,
 * to a screen point and a scale. itemdraw loads one picture and draws it with one DrawRotaGraph
 * call at that projection. PassItem decides whether the rider takes an item and applies its
 * effect, and ItemTest sets the rider at distance 10 so item depths sit relative to it.
 */
#include <cmath>

#include "harness.h"
#include "race/draw.h"

using namespace testing_support;

namespace {

class SpritesTest : public GameTest {};

// The rows fit s = 6 / (z + 6), screen x = 320 + 300·x·s and y = 380 − 700·(1 − s), each cut
// toward zero. For example, z = 3 gives s = 2/3 and y = 146.67, cut to 146, while z = 100/3 lands
// above the screen at −213.
TEST_F(SpritesTest, ProjectionPutsRoadPointsWhereTheRoadArtExpectsThem) {
  struct Case {
    float x, z;
    int screenX, screenY;
    float scale;
  } cases[] = {
      {0.0f, 0.0f, 320, 380, 1.0f},
      {1.0f, 0.0f, 620, 380, 1.0f},
      {-1.0f, 0.0f, 20, 380, 1.0f},
      {0.0f, 1.0f, 320, 280, 6.0f / 7.0f},
      {0.0f, 2.0f, 320, 205, 0.75f},
      {0.3f, 3.0f, 380, 146, 6.0f / 9.0f},
      {0.0f, 57.0f / 8.0f, 320, 0, 6.0f / (57.0f / 8.0f + 6.0f)},
      {0.0f, 100.0f / 3.0f, 320, -213, 6.0f / (100.0f / 3.0f + 6.0f)},
      {0.0f, -0.75f, 320, 480, 8.0f / 7.0f},
      {0.0f, -1.0f, 320, 520, 1.2f},
      // Negative results truncate toward zero: a projected x of about -0.5 is 0, not -1.
      {-1.0683333f, 0.0f, 0, 380, 1.0f},
  };
  for (const Case& c : cases) {
    const std::optional<Projection> p = Project(c.x, c.z);
    ASSERT_TRUE(p) << "x=" << c.x << " z=" << c.z;
    EXPECT_EQ(p->x, c.screenX) << "x=" << c.x << " z=" << c.z;
    EXPECT_EQ(p->y, c.screenY) << "x=" << c.x << " z=" << c.z;
    EXPECT_EQ(p->scale, c.scale) << "x=" << c.x << " z=" << c.z;
  }
}

// The arguments hold the centre, the scale, angle 0, the handle, then the transparency and flip
// flags 1 and 0. The second call's scale is 6/7 as a float, printed with nine significant digits.
TEST_F(SpritesTest, DrawMakesOneRotaGraphCallWithTransparencyAndNoFlip) {
  itemdraw sprite;
  EXPECT_EQ(sprite.Load("グラフィック/キノコ.png"), 0);
  EXPECT_EQ(sprite.Draw(1.0f, 0.0f), 0);
  EXPECT_EQ(sprite.Draw(0.0f, 1.0f), 0);
  const auto calls = scripted::CallsOf("DrawRotaGraph");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].args, "620 380 1 0 " + std::to_string(sprite.handle) + " 1 0");
  EXPECT_EQ(calls[1].args, "320 280 0.857142866 0 " + std::to_string(sprite.handle) + " 1 0");
}

TEST_F(SpritesTest, NothingReachesTheScreenSixUnitsBehindTheRiderOrJustInFront) {
  // A passed item's depth falls through every float just in front of -6. There the centre
  // lies so far below the screen (or, for the first few, beyond int's range) that even a
  // picture 1399 pixels tall stays out of sight at its scale; at -6 and beyond, no draw.
  std::vector<float> depths{-1000.0f, -6.5f, -6.0f};
  // Adds the 64 floats just above −6, each the next one toward zero, giving 67 depths before
  // −5.9999.
  for (float z = -6.0f; depths.size() < 3 + 64;) depths.push_back(z = std::nextafter(z, 0.0f));
  depths.push_back(-5.9999f);
  itemdraw sprite;
  sprite.Load("a.png");
  for (float z : depths) {
    for (float x : {-1.0f, 0.0f, 1.0f}) {
      const std::size_t before = scripted::CallsOf("DrawRotaGraph").size();
      EXPECT_EQ(sprite.Draw(x, z), 0);
      const auto calls = scripted::CallsOf("DrawRotaGraph");
      if (z <= -6.0f) {
        EXPECT_EQ(calls.size(), before) << "z=" << z;
      }
      if (calls.size() == before) continue;
      std::istringstream args(calls.back().args);
      double centreX = 0.0, centreY = 0.0, scale = 0.0;
      args >> centreX >> centreY >> scale;
      // Half the 1399-pixel height at the drawn scale. The picture is out of sight when its top is
      // at or below row 480, or its bottom above row 0.
      const double halfHeight = 1399.0 / 2.0 * scale;
      EXPECT_TRUE(centreY - halfHeight >= 480.0 || centreY + halfHeight < 0.0)
          << "x=" << x << " z=" << z << ": " << calls.back().args;
    }
  }
  // A depth a little further ahead is drawn, so the absence of draws above comes from depth, not
  // from a sprite that never draws.
  const std::size_t before = scripted::CallsOf("DrawRotaGraph").size();
  sprite.Draw(0.0f, -5.99f);
  EXPECT_EQ(scripted::CallsOf("DrawRotaGraph").size(), before + 1);
}

// A failed load leaves handle −1, yet Load and Draw both return 0; a bare ImgBase returns −1 from
// both.
TEST_F(SpritesTest, AMissingPictureStillLoadsAndDrawsWithoutError) {
  scripted::FailLoad("missing.png");
  itemdraw sprite;
  EXPECT_EQ(sprite.Load("missing.png"), 0);
  EXPECT_EQ(sprite.handle, -1);
  EXPECT_EQ(sprite.Draw(0.0f, 0.0f), 0);

  ImgBase bare;
  EXPECT_EQ(bare.Load("a.png"), -1);
  EXPECT_EQ(bare.Draw(0.0f, 0.0f), -1);
}

// The rider at distance 10 with the given speed and x, and one item.
class ItemTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    LoadEverything();
    ResetRace(race_);
    race_.distance = 10.0f;
  }
  // Fields run x, z, width, type, taken. The width is 0.3 for a mushroom and 0.2 otherwise, the
  // same widths SpawnItem gives.
  Item MakeItem(int type, float x, float z) {
    return {x, z, type == kItemMushroom ? 0.3f : 0.2f, type, false};
  }
  // The sprites a frame draws of the road's items, the rider aside.
  std::size_t ItemsDrawn() {
    const std::size_t before = scripted::CallsOf("DrawRotaGraph").size();
    DrawItemsAndRider(race_, raceMedia, {});
    return scripted::CallsOf("DrawRotaGraph").size() - before - 1;
  }
  Race race_;
  Watashi& player_ = race_.player;
};

// An item is taken only when it is strictly behind the rider, strictly less than a frame's travel
// behind, and strictly closer across than its width. The rows fit a frame's travel of speed / 60:
// at 15 it is 0.25, so −0.25 fails, and at 121 it is about 2.02, so an item 2 behind is caught.
TEST_F(ItemTest, TheRiderTakesAnItemOnlyWhenAllThreeStrictTestsHold) {
  struct Case {
    const char* what;
    int type;
    float itemX, riderX, dz, speed;
    bool takes;
  } cases[] = {
      {"just passed, centred", kItemMushroom, 0.0f, 0.0f, -0.05f, 6.0f, true},
      {"exactly at the rider", kItemMushroom, 0.0f, 0.0f, 0.0f, 6.0f, false},
      {"still ahead", kItemMushroom, 0.0f, 0.0f, 0.05f, 6.0f, false},
      {"passed more than a frame's travel ago", kItemMushroom, 0.0f, 0.0f, -0.1f, 6.0f, false},
      {"exactly a frame's travel behind", kItemMushroom, 0.0f, 0.0f, -0.25f, 15.0f, false},
      {"mushroom exactly its width away", kItemMushroom, 0.3f, 0.0f, -0.05f, 6.0f, false},
      {"mushroom just inside its width", kItemMushroom, 0.3f, 0.0001f, -0.05f, 6.0f, true},
      {"head-foot exactly its width away", kItemHeadFoot, -0.2f, 0.0f, -0.05f, 6.0f, false},
      {"old miss caught by a faster rider", kItemMushroom, 0.0f, 0.0f, -2.0f, 121.0f, true},
  };
  for (const Case& c : cases) {
    player_.x = c.riderX;
    player_.speed = c.speed;
    player_.boosts = 0;
    Item item = MakeItem(c.type, c.itemX, race_.distance + c.dz);
    EXPECT_EQ(PassItem(race_, item), c.takes) << c.what;
    EXPECT_EQ(item.taken, c.takes) << c.what;
  }
}

// 12 halves to 6, while 6 and kInitialSpeed itself both end at kInitialSpeed, and boosts stay 0.
TEST_F(ItemTest, HeadFootPeopleHalveTheSpeedDownToTheStartSpeed) {
  struct Case {
    float before, after;
  } cases[] = {{6.0f, kInitialSpeed}, {12.0f, 6.0f}, {kInitialSpeed, kInitialSpeed}};
  for (const Case& c : cases) {
    player_.speed = c.before;
    Item item = MakeItem(kItemHeadFoot, 0.0f, race_.distance - 0.01f);
    PassItem(race_, item);
    EXPECT_EQ(player_.speed, c.after) << "from " << c.before;
    EXPECT_EQ(player_.boosts, 0);
  }
}

// race_.taken lists the indices taken this frame, and such items are drawn once more. After it is
// cleared, the same items neither pass again, nor boost again, nor get drawn.
TEST_F(ItemTest, EachItemTakesEffectOnceAndIsNeverDrawnAgain) {
  player_.speed = 6.0f;
  race_.items = {MakeItem(kItemMushroom, 0.1f, race_.distance - 0.02f),
                 MakeItem(kItemMushroom, -0.1f, race_.distance - 0.01f)};
  EXPECT_EQ(ItemsDrawn(), 2u);
  for (Item& item : race_.items) EXPECT_TRUE(PassItem(race_, item));
  EXPECT_EQ(player_.boosts, 2);
  race_.taken = {0, 1};
  EXPECT_EQ(ItemsDrawn(), 2u);  // drawn a last time in the frame that took them

  race_.taken.clear();
  for (Item& item : race_.items) EXPECT_FALSE(PassItem(race_, item));
  EXPECT_EQ(player_.boosts, 2);
  EXPECT_EQ(ItemsDrawn(), 0u);
}

// An item already marked taken changes nothing, even a head-foot person that would otherwise halve
// 12.
TEST_F(ItemTest, ATakenItemIsNeverTestedNorDrawn) {
  player_.speed = 12.0f;
  race_.items = {MakeItem(kItemHeadFoot, 0.0f, race_.distance - 0.01f)};
  race_.items[0].taken = true;
  EXPECT_FALSE(PassItem(race_, race_.items[0]));
  EXPECT_EQ(player_.speed, 12.0f);
  EXPECT_EQ(ItemsDrawn(), 0u);
}

}  // namespace
