// Draws the editor off screen, as a freshly opened one shows a factory program, and
// writes it as a PNG: orvanel_render_editor [output.png] [program 0-2] [scale]

#include "delay/VesDelay.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <memory>

int main (int argc, char** argv)
{
    // Declared first so that it is destroyed last: JUCE's GUI classes need the framework alive
    // until the editor and the processor are gone.
    const juce::ScopedJuceInitialiser_GUI framework;

    const juce::File output = juce::File::getCurrentWorkingDirectory().getChildFile (argc > 1 ? argv[1] : "editor.png");
    // Text that is not a number reads as 0, so it selects program 0 here, while the same text as a
    // scale ends in exit code 1 below.
    const int program = argc > 2 ? juce::String (argv[2]).getIntValue() : 0;
    const float scale = argc > 3 ? juce::String (argv[3]).getFloatValue() : 1.0f;

    VesDelay delay;
    delay.setCurrentProgram (program);
    std::unique_ptr<juce::AudioProcessorEditor> editor (delay.createEditorIfNeeded());

    if (editor == nullptr || scale <= 0.0f)
        return 1;

    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, scale);
    // The processor has to let go of its active editor before the editor is destroyed; JUCE
    // asserts this in the editor's destructor.
    delay.editorBeingDeleted (editor.get());
    editor.reset();

    // A JUCE FileOutputStream starts at the end of an existing file, so an old image would
    // otherwise stay in front of the new one.
    output.deleteFile();
    juce::FileOutputStream stream (output);
    juce::PNGImageFormat png;

    if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
    {
        std::fprintf (stderr, "cannot write %s\n", output.getFullPathName().toRawUTF8());
        return 1;
    }

    std::printf ("%s: %d x %d\n", output.getFullPathName().toRawUTF8(), image.getWidth(), image.getHeight());
    return 0;
}
