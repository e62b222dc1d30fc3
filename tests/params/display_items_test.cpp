/*
 * Checks items that mostly show state: waveform, new-data, meter, label and message items are
 * built directly on one text area, without a registry, and driven through their own calls. Much of
 * it concerns changes that are reported once and then count as taken. The case tables pin how an
 * interval text is read and how a reset steps the interval down.
 */
#include "params/display_items.h"

#include <gtest/gtest.h>

#include "params/interface_items.h"
#include "params/structure_items.h"

namespace kalvora {
namespace {

class DisplayItems : public ::testing::Test {
 protected:
  ViewTextArea area;

  // Fills in the three closing texts, so the display has a value text to save; the unnamed display
  // further down leaves them empty and has none.
  WaveformDisplay saved_display(float interval, WaveformDisplay* linked = nullptr) {
    return WaveformDisplay(area, 1, SampleHistoryView(), SampleHistoryView(), linked, false, interval, 0, 0, "k",
                           "Kalvora Configuration", "Main waveform displays interval time");
  }
};

TEST_F(DisplayItems, WaveformIntervalTexts) {
  const struct {
    const char* text;
    float interval;
  } cases[] = {{"0.02", 0.02f}, {"100", 10.0f}, {"0", 0.00125f}, {"", 0.5f}, {"nan", 0.5f}, {"-inf", 0.5f}};
  // Finite numbers are brought into range: 100 ends at 10.0 and 0 at 0.00125. A text that gives no
  // finite number leaves the 0.5 the display started with.
  for (const auto& c : cases) {
    WaveformDisplay display = saved_display(0.5f);
    display.set_value_text(0, c.text);
    EXPECT_EQ(display.interval(), c.interval) << c.text;
  }
  EXPECT_EQ(saved_display(0.0125f).value_text(0).value(), "0.012500");
  WaveformDisplay unnamed(area, 2, SampleHistoryView(), SampleHistoryView(), nullptr, false, 0.1f, 0, 0, "", "", "");
  EXPECT_FALSE(unnamed.is_persisted());
  EXPECT_FALSE(unnamed.value_text(0).has_value());
}

TEST_F(DisplayItems, ResettingAWaveformHalvesItsInterval) {
  const struct {
    float before;
    float after;
  } cases[] = {{10.0f, 6.4f}, {6.4f, 3.2f}, {0.1f, 0.05f}, {0.002f, 0.002f}, {20.0f, 10.0f}};
  // Two cases are not plain halves: 10.0 steps to 6.4, and 0.002 stays where it is.
  for (const auto& c : cases) {
    WaveformDisplay display = saved_display(c.before);
    display.reset_to_default(kResetToDefault);
    EXPECT_FLOAT_EQ(display.interval(), c.after) << c.before;
  }
  // A linked display resets the display it follows.
  WaveformDisplay target = saved_display(1.0f);
  // The follower keeps its own 3.0 throughout; its effective value is the interval of its target,
  // here 1.0 halved to 0.5.
  WaveformDisplay follower = saved_display(3.0f, &target);
  follower.reset_to_default(kResetToDefault);
  EXPECT_FLOAT_EQ(target.interval(), 0.5f);
  EXPECT_FLOAT_EQ(follower.interval(), 3.0f);
  EXPECT_FLOAT_EQ(follower.effective_value(), 0.5f);
  EXPECT_TRUE(follower.update_pending());
}

TEST_F(DisplayItems, OneProducerFlagServesEveryView) {
  uint8_t new_data = 1;
  NewDataDisplay azimuth(area, kAzimuthDisplayId, kTypeAzimuthDisplay, &new_data);
  // The first take clears the producer's flag, yet view 17 still learns of the change afterwards,
  // so the item remembers for each view what it has seen.
  EXPECT_TRUE(azimuth.take_changed(0, 0.0f));
  EXPECT_EQ(new_data, 0);
  EXPECT_FALSE(azimuth.take_changed(0, 0.0f));
  EXPECT_TRUE(azimuth.take_changed(17, 0.0f));

  uint8_t ready = 1;
  PreLimiterEffectDisplay pre_limiter(area, &ready);
  // Here the change goes to whichever view asks first: once view 0 has taken it, view 1 gets
  // nothing.
  EXPECT_TRUE(pre_limiter.take_changed(0, 0.0f));
  EXPECT_FALSE(pre_limiter.take_changed(1, 0.0f));
}

TEST_F(DisplayItems, StreamRestartTextPrefersOverflow) {
  // Stream 1 has both flags set and reports the overflow; stream 0 has only the underflow. Index 2
  // lies past the count of 2 and gives false.
  const uint8_t overflow[2] = {0, 1};
  const uint8_t underflow[2] = {1, 1};
  const StreamStatusView stream{overflow, underflow, 2};
  std::string text;
  EXPECT_TRUE(stream_restart_text(1, &stream, text));
  EXPECT_EQ(text, "Stream restarted after BUFFER OVERFLOW");
  EXPECT_TRUE(stream_restart_text(0, &stream, text));
  EXPECT_EQ(text, "Stream restarted after BUFFER UNDERFLOW");
  EXPECT_FALSE(stream_restart_text(2, &stream, text));
}

TEST_F(DisplayItems, MeterLabelsAndOtherItems) {
  LevelMeterDisplay meter(area, 3, -60.0f, MeterHistoryView(), MeterHistoryView(), false, false, "In");
  // The return value tells whether the label changed, so the same number a second time gives
  // false.
  EXPECT_TRUE(meter.set_label_number("%d Hz", 250));
  EXPECT_EQ(meter.label(), "250 Hz");
  EXPECT_FALSE(meter.set_label_number("%d Hz", 250));

  ParameterLabel label(area, 4, "Gain", 0, 0, 0, 0);
  EXPECT_EQ(label.caption_text(0, 0).value(), "Gain|");
  EXPECT_FALSE(label.is_persisted());

  MessageItem message(area, 5, false, false, false, 100, 50, "Title", "Text", false);
  EXPECT_FALSE(message.is_visible());
  message.raise_event();
  EXPECT_TRUE(message.take_event());
  EXPECT_FALSE(message.take_event());
}

}  // namespace
}  // namespace kalvora
