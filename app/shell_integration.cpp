/*
 * Builds the bash start-up script and command line that make a workbench shell report its state
 * through private markers. newMarkerToken draws a random hexadecimal token, bashIntegrationScript
 * writes it into the script, and bashIntegrationArguments runs bash with that script in place of
 * ~/.bashrc. The script reads the user's login files itself, keeps search path entries those files
 * dropped, turns off line editing, history and echo, and sends markers from PS0, PS2 and
 * PROMPT_COMMAND.
 */
#include "app/shell_integration.hpp"

#include <random>

namespace ketril {

namespace {

// TOKEN in the script stands for the marker token. Every name the script leaves behind
// starts with __ketril_ so that it cannot clash with the user's own.
constexpr std::string_view kScript = R"script(# Start-up script of the workbench's command shell.
__ketril_token=TOKEN
__ketril_inherited_path=$PATH

# The user's own start-up files, as a login terminal reads them: /etc/profile, then the
# first of ~/.bash_profile, ~/.bash_login and ~/.profile; then ~/.bashrc, which a
# terminal's shell reads as well, unless one of those files has already read it (as
# Debian's ~/.profile does). Whether it has is seen by a trap that runs before each
# command and looks at the file it comes from.
__ketril_bashrc_read=
set -T
__ketril_watch='[[ -z $__ketril_bashrc_read && ${BASH_SOURCE[0]-} -ef $HOME/.bashrc ]] && __ketril_bashrc_read=1'
trap "$__ketril_watch" DEBUG
if [[ -r /etc/profile ]]; then . /etc/profile; fi
for __ketril_file in "$HOME/.bash_profile" "$HOME/.bash_login" "$HOME/.profile"; do
    if [[ -r $__ketril_file ]]; then . "$__ketril_file"; break; fi
done
# A trap of the user's own stays; only ours goes.
if [[ $(trap -p DEBUG) == "trap -- '$__ketril_watch' DEBUG" ]]; then trap - DEBUG; fi
set +T
if [[ -z $__ketril_bashrc_read && -r $HOME/.bashrc ]]; then . "$HOME/.bashrc"; fi

# Search path entries that the start-up files dropped (Debian's /etc/profile sets PATH
# anew) are kept, after the ones they set.
__ketril_rest=$__ketril_inherited_path:
while [[ -n $__ketril_rest ]]; do
    __ketril_entry=${__ketril_rest%%:*}
    __ketril_rest=${__ketril_rest#*:}
    if [[ -n $__ketril_entry && ":$PATH:" != *":$__ketril_entry:"* ]]; then PATH=${PATH:+$PATH:}$__ketril_entry; fi
done
export PATH
unset __ketril_rest __ketril_entry __ketril_file __ketril_inherited_path __ketril_watch

# The workbench echoes each command itself and keeps its own history: no line editing
# (it would echo what is typed), no echo by the terminal, no history file and no
# history expansion, so that a "!" in a command stays as it is.
set +o emacs +o vi
set +o history +H
unset HISTFILE
stty -echo 2>/dev/null
export PAGER=cat GIT_PAGER=cat

# Empty prompts; markers say where each command starts and ends.
PS1=''
PS2=$'\e]6973;'"$__ketril_token"$';C\a'
PS0=$'\e]6973;'"$__ketril_token"$';S\a'
__ketril_prompt() {
    local status=$?
    if [[ $PATH != "${__ketril_reported_path-}" ]]; then
        __ketril_reported_path=$PATH
        builtin printf '\e]6973;%s;P;%s\a' "$__ketril_token" "$PATH"
    fi
    if [[ -n ${__ketril_ready-} ]]; then
        builtin printf '\e]6973;%s;E;%s\a' "$__ketril_token" "$status"
    else
        __ketril_ready=1
        builtin printf '[KETRIL SHELL READY]\n\e]6973;%s;R\a' "$__ketril_token"
    fi
}
unset PROMPT_COMMAND
PROMPT_COMMAND=__ketril_prompt
)script";

}  // namespace

// Four draws of eight digits each always give a 32-character token.
std::string newMarkerToken() {
    std::random_device source;
    std::string token;
    constexpr char kDigits[] = "0123456789abcdef";
    for (int i = 0; i < 4; ++i) {
        unsigned value = source();
        // Digits come out lowest nibble first; e.g. a value of 0x1A yields "a1000000".
        for (int nibble = 0; nibble < 8; ++nibble, value >>= 4) token.push_back(kDigits[value & 0xF]);
    }
    return token;
}

std::string bashIntegrationScript(std::string_view token) {
    std::string script(kScript);
    std::string_view placeholder = "TOKEN";
    // Only the first TOKEN is replaced. The script holds it once, in the __ketril_token
    // assignment, and every marker reads that variable.
    size_t at = script.find(placeholder);
    script.replace(at, placeholder.size(), token);
    return script;
}

// -i makes the shell interactive, which is what makes bash read the --rcfile and run
// PROMPT_COMMAND before each prompt.
std::vector<std::string> bashIntegrationArguments(const std::string& bash, const std::string& scriptPath) {
    // Not a login shell: --rcfile takes the place of ~/.bashrc, and the script reads the
    // login files itself.
    return {bash, "--noprofile", "--rcfile", scriptPath, "-i"};
}

}  // namespace ketril
