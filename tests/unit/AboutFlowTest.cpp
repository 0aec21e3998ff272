/*
 * Drives the editor's logo and notification buttons through the About box and the update prompt,
 * and reads each alert window back as its title, message, icon and buttons. Each test gets a fresh
 * processor and editor under a chosen display language, and any URL the editor tries to open is
 * captured in opened. Tests click, answer or decline, then pump the message loop so the
 * asynchronous modal callbacks run before the windows are inspected. The processor's
 * updateAvailable flag decides whether a click shows the prompt or the About box.
 */
#include "editor/AboutTexts.h"
#include "support/Clicks.h"
#include "support/EditorTestAccess.h"
#include "support/LocaleEnvironment.h"
#include "support/ProcessorTestAccess.h"
#include "update/MakerSite.h"

#include <gtest/gtest.h>

namespace
{
using Access = BrindlemorrowAudioProcessorEditorTestAccess;
using testsupport::answer;
using testsupport::click;
using testsupport::pump;

/** What one alert window shows. */
struct Shown
{
    juce::String title;
    juce::String message;
    juce::MessageBoxIconType icon;
    std::vector<std::pair<juce::String, int>> buttons; // text and result, in order
};

Shown shown(juce::AlertWindow& w)
{
    // The message starts empty and is filled in below from the description. The title is the
    // window's component name.
    Shown s{w.getName(), {}, w.getAlertType(), {}};
    // The window publishes its message only as its accessible description, "<title>. <message>".
    s.message = w.getDescription().fromFirstOccurrenceOf(w.getName() + ". ", false, false);
    for (auto* child : w.getChildren())
        if (auto* b = dynamic_cast<juce::TextButton*>(child))
            s.buttons.emplace_back(b->getButtonText(), b->getCommandID());
    return s;
}

// Up means showing on the desktop and holding modal focus. A null pointer, as when the editor has
// no such window, is never up.
bool isUp(juce::AlertWindow* w)
{
    return w != nullptr && w->isVisible() && w->isOnDesktop() && w->isCurrentlyModal();
}

// Hidden requires the window object to still exist. A dismissed box stays in its slot, invisible
// and out of the modal stack, while a destroyed one reads as null and fails this check.
bool isHidden(juce::AlertWindow* w)
{
    return w != nullptr && !w->isVisible() && !w->isCurrentlyModal();
}

/** The ways to leave the update prompt that are not its first button. */
enum class Decline
{
    secondButton,
    escapeKey,
    closeRequest
};

// The second button answers with result 2. The other two ways go through the Component base so the
// window's own key and close handlers run, and then the message loop is pumped for the modal
// callback.
void decline(juce::AlertWindow& w, Decline how)
{
    if (how == Decline::secondButton)
        return answer(w, 2);
    if (how == Decline::escapeKey)
        static_cast<juce::Component&>(w).keyPressed(juce::KeyPress(juce::KeyPress::escapeKey));
    else
        static_cast<juce::Component&>(w).userTriedToCloseWindow();
    pump();
}

class AboutFlow : public testing::Test
{
protected:
    void SetUp() override
    {
        setLocale("en_US.UTF-8");

        // Done before the editor exists, so the editor starts against a processor whose update
        // check has finished.
        BrindlemorrowAudioProcessorTestAccess::finishUpdateCheck(processor);
        editor.reset(dynamic_cast<BrindlemorrowAudioProcessorEditor*>(processor.createEditor()));
        ASSERT_NE(editor, nullptr);
        // Every URL the editor asks to open is recorded in opened rather than launched, so tests
        // can check what each answer opens.
        Access::interceptBrowser(*editor, [this](const juce::URL& url) { opened.add(url.toString(true)); });
    }

    void TearDown() override
    {
        // Destroying the editor and then pumping lets any callbacks left by its alert windows run
        // inside this test rather than in the next.
        editor.reset();
        pump();
    }

    /** The display language the editor reads from the environment; an empty name leaves none. */
    static void setLocale(const char* name) { ScopedLocaleEnvironment::setDisplayLanguage(name); }

    juce::AlertWindow* prompt() { return Access::updatePromptWindow(*editor); }
    juce::AlertWindow* about() { return Access::aboutWindow(*editor); }

    static void expectAboutBox(juce::AlertWindow* w, bool japanese)
    {
        ASSERT_TRUE(isUp(w));
        const auto texts = makeAboutTexts(japanese);
        const auto s = shown(*w);
        EXPECT_EQ(s.title, texts.title);
        EXPECT_EQ(s.message, texts.message);
        EXPECT_EQ(s.icon, juce::MessageBoxIconType::NoIcon);
        // The OK text is padded with two spaces on each side. A null parent means the box sits on
        // the desktop by itself, not inside the editor.
        EXPECT_EQ(s.buttons, (std::vector<std::pair<juce::String, int>>{{"  OK  ", 1}}));
        EXPECT_EQ(w->getParentComponent(), nullptr);
    }

    static void expectPrompt(juce::AlertWindow* w, bool japanese)
    {
        ASSERT_TRUE(isUp(w));
        const auto texts = makeUpdatePromptTexts(japanese);
        const auto s = shown(*w);
        EXPECT_EQ(s.title, texts.title);
        EXPECT_EQ(s.message, texts.message);
        EXPECT_EQ(s.icon, juce::MessageBoxIconType::WarningIcon);
        EXPECT_EQ(s.buttons, (std::vector<std::pair<juce::String, int>>{{texts.firstButton, 1},
                                                                        {texts.secondButton, 2}}));
        EXPECT_EQ(w->getParentComponent(), nullptr);
    }

    // Declared first, so it is destroyed last, after the editor and processor that read the
    // environment.
    ScopedLocaleEnvironment localeEnvironment;
    BrindlemorrowAudioProcessor processor;
    std::unique_ptr<BrindlemorrowAudioProcessorEditor> editor;
    juce::StringArray opened;
};
} // namespace

TEST_F(AboutFlow, WithoutAnUpdateTheLogoShowsTheAboutBoxAtOnce)
{
    click(Access::logoButton(*editor));

    EXPECT_EQ(prompt(), nullptr);
    expectAboutBox(about(), false);

    answer(*about(), 1);
    EXPECT_TRUE(isHidden(about())) << "the About box stays in its slot, hidden";
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(AboutFlow, TheAboutBoxHidesOnItsButtonReturnOrEscape)
{
    // Key 0 stands for pressing the OK button. The other two values are sent as key presses
    // straight to the window.
    for (const auto key : {0, juce::KeyPress::returnKey, juce::KeyPress::escapeKey})
    {
        click(Access::logoButton(*editor));
        ASSERT_TRUE(isUp(about()));
        if (key == 0)
            answer(*about(), 1);
        else
        {
            static_cast<juce::Component*>(about())->keyPressed(juce::KeyPress(key));
            pump();
        }
        EXPECT_TRUE(isHidden(about())) << key;
    }
    EXPECT_EQ(prompt(), nullptr);
}

TEST_F(AboutFlow, AClickAfterADismissalReplacesTheHiddenWindow)
{
    click(Access::logoButton(*editor));
    // A SafePointer clears itself when its window is deleted, which is how the test observes the
    // replacement.
    juce::Component::SafePointer<juce::AlertWindow> first(about());
    answer(*about(), 1);

    click(Access::logoButton(*editor));
    EXPECT_EQ(first.getComponent(), nullptr) << "the hidden About box is destroyed when replaced";
    expectAboutBox(about(), false);
}

TEST_F(AboutFlow, WithAnUpdateEveryClickOnEitherTargetShowsThePrompt)
{
    processor.updateAvailable = true;
    // Logo, then notification, then logo again. The repeat checks that a prompt left hidden by a
    // decline is replaced as well.
    for (auto* target : {static_cast<juce::Button*>(&Access::logoButton(*editor)),
                         static_cast<juce::Button*>(&Access::notificationButton(*editor)),
                         static_cast<juce::Button*>(&Access::logoButton(*editor))})
    {
        juce::Component::SafePointer<juce::AlertWindow> previousPrompt(prompt());
        juce::Component::SafePointer<juce::AlertWindow> previousAbout(about());
        click(*target);

        expectPrompt(prompt(), false);
        EXPECT_EQ(previousPrompt.getComponent(), nullptr) << "the old prompt is replaced";
        EXPECT_EQ(about(), previousAbout.getComponent()) << "no About box is made by the click itself";
        EXPECT_FALSE(isUp(about()));

        decline(*prompt(), Decline::secondButton);
        EXPECT_TRUE(isHidden(prompt()));
        // Declining shows the About box. Answering it leaves the box hidden, so the next iteration
        // can check that the click by itself makes none visible.
        answer(*about(), 1);
    }
    EXPECT_TRUE(processor.updateAvailable.load()) << "nothing here clears the flag";
}

TEST_F(AboutFlow, TheFirstAnswerOpensTheWebSiteAndNothingElse)
{
    processor.updateAvailable = true;
    click(Access::notificationButton(*editor));
    answer(*prompt(), 1);

    EXPECT_TRUE(isHidden(prompt()));
    EXPECT_EQ(opened, juce::StringArray{MakerSite::rootPageAddress()});
    // The captured address is the site's root page, built from the host compiled into the build.
    EXPECT_EQ(opened[0], juce::String("https://") + BRINDLEMORROW_MAKER_HOST + "/");
    EXPECT_EQ(about(), nullptr) << "no About box follows";

    // The next click asks again.
    click(Access::logoButton(*editor));
    expectPrompt(prompt(), false);
}

TEST_F(AboutFlow, DecliningShowsTheAboutBoxInTheLanguageOfTheClick)
{
    processor.updateAvailable = true;
    for (const auto how : {Decline::secondButton, Decline::escapeKey, Decline::closeRequest})
    {
        setLocale("ja_JP.UTF-8");
        click(Access::logoButton(*editor));
        expectPrompt(prompt(), true);

        setLocale("en_US.UTF-8"); // changed after the click: the click's texts still hold
        decline(*prompt(), how);

        EXPECT_TRUE(isHidden(prompt())) << static_cast<int>(how);
        expectAboutBox(about(), true);
        EXPECT_TRUE(opened.isEmpty());
        answer(*about(), 1);
    }
}

TEST_F(AboutFlow, TheDisplayLanguagePicksTheTexts)
{
    processor.updateAvailable = true;
    // Locale names as the environment gives them, and whether they ask for Japanese.
    const std::pair<const char*, bool> cases[] = {{"ja", true},           {"ja_JP.UTF-8", true},
                                                  {"Ja_JP.UTF-8", false}, {"zh_CN.UTF-8", false},
                                                  {"en", false},          {"", false}};
    // Ja_JP fails because the Japanese test is a case-sensitive prefix. An empty locale name
    // leaves no display language, so the texts are in English.
    for (const auto& [locale, japanese] : cases)
    {
        SCOPED_TRACE(locale);
        setLocale(locale);
        click(Access::logoButton(*editor));
        expectPrompt(prompt(), japanese);
        decline(*prompt(), Decline::secondButton);
        expectAboutBox(about(), japanese);
        answer(*about(), 1);
    }
}

TEST_F(AboutFlow, ClosingTheEditorUnderAnOpenPromptShowsNothingAfterwards)
{
    processor.updateAvailable = true;
    click(Access::logoButton(*editor));
    juce::Component::SafePointer<juce::AlertWindow> openPrompt(prompt());
    ASSERT_TRUE(isUp(openPrompt.getComponent()));

    editor.reset();
    pump(300); // the framework runs the orphaned callback with result 0

    EXPECT_EQ(openPrompt.getComponent(), nullptr);
    // No modal windows remain and no alert window is left on the desktop. Result 0 matches neither
    // answer, so nothing is opened.
    EXPECT_EQ(juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        EXPECT_EQ(dynamic_cast<juce::AlertWindow*>(juce::Desktop::getInstance().getComponent(i)), nullptr);
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(AboutFlow, ClosingTheEditorUnderAnOpenAboutBoxShowsNothingAfterwards)
{
    click(Access::logoButton(*editor));
    ASSERT_TRUE(isUp(about()));

    editor.reset();
    pump(300);

    EXPECT_EQ(juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        EXPECT_EQ(dynamic_cast<juce::AlertWindow*>(juce::Desktop::getInstance().getComponent(i)), nullptr);
}

TEST_F(AboutFlow, TheEnableToggleOpensNothing)
{
    // Reads the raw enable value so the test can see that the click changed it while opening no
    // window.
    const float before = processor.apvts.getRawParameterValue("enable")->load();
    click(Access::enableButton(*editor));

    EXPECT_NE(processor.apvts.getRawParameterValue("enable")->load(), before);
    EXPECT_EQ(prompt(), nullptr);
    EXPECT_EQ(about(), nullptr);
}
