#include <cmath>

#include "harness.h"

using namespace testing_support;

namespace {

class SpritesTest : public GameTest {};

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
      const double halfHeight = 1399.0 / 2.0 * scale;
      EXPECT_TRUE(centreY - halfHeight >= 480.0 || centreY + halfHeight < 0.0)
          << "x=" << x << " z=" << z << ": " << calls.back().args;
    }
  }
  const std::size_t before = scripted::CallsOf("DrawRotaGraph").size();
  sprite.Draw(0.0f, -5.99f);
  EXPECT_EQ(scripted::CallsOf("DrawRotaGraph").size(), before + 1);
}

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
    ResetScene();
    distance = 10.0f;
  }
  Item MakeItem(int type, float x, float z) {
    return {x, z, type == kItemMushroom ? 0.3f : 0.2f, type, false};
  }
};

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
    player.x = c.riderX;
    player.speed = c.speed;
    player.boosts = 0;
    auto item = MakeItem(c.type, c.itemX, distance + c.dz);
    ProcessItem(item);
    EXPECT_EQ(item.taken, c.takes) << c.what;
  }
}

TEST_F(ItemTest, HeadFootPeopleHalveTheSpeedDownToTheStartSpeed) {
  struct Case {
    float before, after;
  } cases[] = {{6.0f, initialSpeed}, {12.0f, 6.0f}, {initialSpeed, initialSpeed}};
  for (const Case& c : cases) {
    player.speed = c.before;
    auto item = MakeItem(kItemHeadFoot, 0.0f, distance - 0.01f);
    ProcessItem(item);
    EXPECT_EQ(player.speed, c.after) << "from " << c.before;
    EXPECT_EQ(player.boosts, 0);
  }
}

TEST_F(ItemTest, EachItemTakesEffectOnceAndIsNeverDrawnAgain) {
  player.speed = 6.0f;
  auto first = MakeItem(kItemMushroom, 0.1f, distance - 0.02f);
  auto second = MakeItem(kItemMushroom, -0.1f, distance - 0.01f);
  ProcessItem(first);
  ProcessItem(second);
  EXPECT_EQ(player.boosts, 2);
  EXPECT_EQ(scripted::CallsOf("DrawRotaGraph").size(), 2u);

  ProcessItem(first);
  ProcessItem(second);
  EXPECT_EQ(player.boosts, 2);
  EXPECT_EQ(scripted::CallsOf("DrawRotaGraph").size(), 2u);
  EXPECT_EQ(raceMedia.mushroomSprite.use_count(), 1);  // the sprite itself lives on
}

TEST_F(ItemTest, ATakenItemIsNeverTestedNorDrawn) {
  player.speed = 12.0f;
  auto item = MakeItem(kItemHeadFoot, 0.0f, distance - 0.01f);
  item.taken = true;
  ProcessItem(item);
  EXPECT_EQ(player.speed, 12.0f);
  EXPECT_TRUE(scripted::CallsOf("DrawRotaGraph").empty());
}

}  // namespace
