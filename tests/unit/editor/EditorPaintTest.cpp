/*
 * Compares single pixels of the editor's own painting with expected colours. Two tests call paint
 * on its own and check one table of positions, which is tied to the edges and the centre so that
 * it holds at whatever size the editor has. The last test takes a snapshot with the child
 * components drawn on top, so it uses fixed positions that lie clear of them and then looks for
 * other colours inside the panels.
 */
#include "editor/EditorTestSupport.h"

#include <gtest/gtest.h>

using namespace editortest;

namespace
{
const juce::Colour background (0xff87ceeb);
const juce::Colour light (0xff97eefb);
const juce::Colour dark (0xff00576b);

// Calling paint directly leaves the child components out. The image starts out transparent, so a
// pixel that paint misses cannot match one of the opaque expected colours.
juce::Image paintAlone (DemoEditorComponent& editor)
{
    juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
    juce::Graphics g (image);
    editor.paint (g);
    return image;
}

// Far larger than the coordinates in use, so it cannot be mistaken for a real position.
constexpr int middle = 1 << 20;

struct Pixel
{
    int x, y; // negative: counted from the right or the bottom edge (-1 is the last); middle: the centre
    juce::Colour colour;
};

// The fills in order: background, left and top strips light, bottom and right strips dark.
const Pixel strips[] = {
    {0, 0, light},
    {1, middle, light},
    {2, middle, background},
    {middle, 4, light},
    {middle, 5, background},
    {1, -9, light},
    {1, -8, dark},
    {0, -1, dark},
    {middle, -9, background},
    {middle, -8, dark},
    {middle, -1, dark},
    {-1, 0, dark},
    {-2, 0, light},
    {-2, 4, light},
    {-1, middle, dark},
    {-2, middle, background},
    {-2, 5, background},
};

// For a width of 715, middle gives 357, -8 gives 707 and 4 stays 4. The marker is tested first
// because it is positive and would otherwise pass as a plain coordinate.
int resolve (int coordinate, int size)
{
    return coordinate == middle ? size / 2 : (coordinate < 0 ? size + coordinate : coordinate);
}

void expectStrips (const juce::Image& image)
{
    for (const auto& pixel : strips)
    {
        const int x = resolve (pixel.x, image.getWidth());
        const int y = resolve (pixel.y, image.getHeight());
        EXPECT_EQ (image.getPixelAt (x, y), pixel.colour)
            << "at " << x << ", " << y << " of " << image.getWidth() << " by " << image.getHeight();
    }
}

TEST (EditorPaint, BackgroundThenLightThenDarkStrips)
{
    VesDelay delay;
    EditorUnderTest editor (delay);

    expectStrips (paintAlone (*editor));
}

TEST (EditorPaint, StripsFollowTheActualSize)
{
    VesDelay delay;
    EditorUnderTest editor (delay);

    // Each size changes the proportions: 40 high leaves background only from row 5 to row 31
    // between the strips, and 20 wide puts the centre at column 10.
    for (const auto size : {juce::Point<int> (300, 120), juce::Point<int> (715, 40), juce::Point<int> (20, 195)})
    {
        editor->setSize (size.x, size.y);
        expectStrips (paintAlone (*editor));
    }
}

TEST (EditorPaint, SnapshotShowsTheBackgroundAndStripsAroundThePanels)
{
    VesDelay delay;
    EditorUnderTest editor (delay);
    const auto snapshot = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);

    // The positions below are absolute, so they mean nothing at another size and the test stops
    // here.
    ASSERT_EQ (snapshot.getWidth(), 715);
    ASSERT_EQ (snapshot.getHeight(), 195);

    // Where no panel, control or button covers the editor.
    const Pixel uncovered[] = {{5, 100, background}, {1, 100, light},        {300, 2, light}, {300, 190, dark},
                               {714, 100, dark},     {708, 100, background}, {1, 190, dark},  {714, 2, dark}};
    for (const auto& pixel : uncovered)
        EXPECT_EQ (snapshot.getPixelAt (pixel.x, pixel.y), pixel.colour) << pixel.x << ", " << pixel.y;

    // The panels draw over the background: something other than sky blue inside each.
    for (int t = 0; t < 5; ++t)
    {
        // Panels are direct children of the editor and the snapshot has scale 1, so their bounds
        // index its pixels without conversion.
        const auto area = panel (*editor, t).getBounds();
        int differing = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                differing += snapshot.getPixelAt (x, y) != background ? 1 : 0;
        EXPECT_GT (differing, 200) << "panel " << t;
    }
}
} // namespace
