# fish completion for wendlow-cli: commands, options, fields and their values, kinds, categories (as
# `wendlow-cli categories` lists them) and entry paths.

set -l commands list agenda show new set done trash categories export import remind sync help

function __wendlow_cli_categories
    set -l tokens (commandline -opc)
    set -l folder
    set -l index (contains -i -- --folder $tokens)
    and set folder --folder $tokens[(math $index + 1)]
    wendlow-cli $folder categories 2>/dev/null
end

function __wendlow_cli_fields
    set -l tokens (commandline -opc)
    set -l fields summary description category priority status deadline start end alarm repeat
    if contains -- task $tokens
        set fields summary description category priority status deadline alarm repeat
    else if contains -- appointment $tokens
        set fields summary description category start end alarm repeat
    end
    set -l current (commandline -ct)
    switch $current
        case 'category=*'
            for name in (__wendlow_cli_categories)
                echo category=$name
            end
        case 'priority=*'
            printf 'priority=%s\n' 1 2 3
        case 'status=*'
            printf 'status=%s\n' 0 25 50 75 100
        case 'deadline=*' 'start=*' 'end=*'
            set -l field (string split -m1 = -- $current)[1]
            printf "$field=%s\n" today tomorrow +1d +7d none
        case 'alarm=*'
            printf 'alarm=%s\n' default off PT0S -PT5M -PT15M -PT30M -PT1H -P1D
        case 'repeat=*'
            printf 'repeat=%s\n' FREQ=DAILY FREQ=WEEKLY FREQ=MONTHLY FREQ=YEARLY none
        case '*'
            printf '%s=\n' $fields
    end
end

complete -c wendlow-cli -f
complete -c wendlow-cli -l folder -r -a '(__fish_complete_directories)' -d 'The entries folder'
complete -c wendlow-cli -n "not __fish_seen_subcommand_from $commands" -l help -d 'Print the commands'
complete -c wendlow-cli -n "not __fish_seen_subcommand_from $commands" -l version -d 'Print the version'
complete -c wendlow-cli -n "not __fish_seen_subcommand_from $commands" -a list -d 'Print entries'
complete -c wendlow-cli -n "not __fish_seen_subcommand_from $commands" -a agenda -d 'Print every occurrence in a range'
complete -c wendlow-cli -n "not __fish_seen_subcommand_from $commands" -a show -d 'Print entries whole'
complete -c wendlow-cli -n "not __fish_seen_subcommand_from $commands" -a new -d 'Make an entry'
complete -c wendlow-cli -n "not __fish_seen_subcommand_from $commands" -a set -d 'Change fields'
complete -c wendlow-cli -n "not __fish_seen_subcommand_from $commands" -a done -d 'Mark tasks done'
complete -c wendlow-cli -n "not __fish_seen_subcommand_from $commands" -a trash -d 'Move entries to the trash'
complete -c wendlow-cli -n "not __fish_seen_subcommand_from $commands" -a categories -d 'List or change the categories'
complete -c wendlow-cli -n "not __fish_seen_subcommand_from $commands" -a export -d 'Write iCalendar'
complete -c wendlow-cli -n "not __fish_seen_subcommand_from $commands" -a import -d 'Read iCalendar'
complete -c wendlow-cli -n "not __fish_seen_subcommand_from $commands" -a remind -d 'Run the reminder service'
complete -c wendlow-cli -n "not __fish_seen_subcommand_from $commands" -a sync -d 'Sync with a CalDAV server'

set -l dates today tomorrow +1d +7d -1d -7d +2w
set -l sort_fields priority summary status deadline category start end description path
complete -c wendlow-cli -n '__fish_seen_subcommand_from list; and not __fish_seen_subcommand_from tasks appointments' -a 'tasks appointments'
complete -c wendlow-cli -n '__fish_seen_subcommand_from list' -l category -x -a '(__wendlow_cli_categories)' -d 'Entries of this category'
complete -c wendlow-cli -n '__fish_seen_subcommand_from list' -l open -d 'Open tasks'
complete -c wendlow-cli -n '__fish_seen_subcommand_from list' -l done -d 'Done tasks'
complete -c wendlow-cli -n '__fish_seen_subcommand_from list' -l overdue -d 'Open tasks past their deadline'
complete -c wendlow-cli -n '__fish_seen_subcommand_from list' -l before -x -a "$dates" -d 'Before this date'
complete -c wendlow-cli -n '__fish_seen_subcommand_from list' -l after -x -a "$dates" -d 'After this date'
complete -c wendlow-cli -n '__fish_seen_subcommand_from list' -l search -x -d 'Text to find'
complete -c wendlow-cli -n '__fish_seen_subcommand_from list' -l sort -x -a "$sort_fields -$sort_fields" -d 'Sort by'
complete -c wendlow-cli -n '__fish_seen_subcommand_from agenda' -l from -x -a "$dates" -d 'The range begins'
complete -c wendlow-cli -n '__fish_seen_subcommand_from agenda' -l to -x -a "$dates" -d 'The range ends'
complete -c wendlow-cli -n '__fish_seen_subcommand_from agenda' -l days -x -d 'Days in the range'
complete -c wendlow-cli -n '__fish_seen_subcommand_from agenda' -l category -x -a '(__wendlow_cli_categories)' -d 'Entries of this category'
complete -c wendlow-cli -n '__fish_seen_subcommand_from agenda' -l search -x -d 'Text to find'
complete -c wendlow-cli -n '__fish_seen_subcommand_from set trash' -l occurrence -x -d 'One occurrence of a series, by its original start'
complete -c wendlow-cli -n '__fish_seen_subcommand_from list agenda show categories' -l json -d 'Print JSON'
complete -c wendlow-cli -n '__fish_seen_subcommand_from show done trash set' -F -d 'Entry'
complete -c wendlow-cli -n '__fish_seen_subcommand_from new; and not __fish_seen_subcommand_from task appointment' -a 'task appointment'
complete -c wendlow-cli -n '__fish_seen_subcommand_from new; and __fish_seen_subcommand_from task appointment' -a '(__wendlow_cli_fields)'
complete -c wendlow-cli -n '__fish_seen_subcommand_from set' -a '(__wendlow_cli_fields)'
complete -c wendlow-cli -n '__fish_seen_subcommand_from categories; and not __fish_seen_subcommand_from add delete' -a 'add delete'
complete -c wendlow-cli -n '__fish_seen_subcommand_from categories; and __fish_seen_subcommand_from delete' -a '(__wendlow_cli_categories)'
complete -c wendlow-cli -n '__fish_seen_subcommand_from export' -a 'tasks appointments' -F
complete -c wendlow-cli -n '__fish_seen_subcommand_from export' -s o -r -F -d 'The file to write'
complete -c wendlow-cli -n '__fish_seen_subcommand_from import' -F -d 'iCalendar file'
complete -c wendlow-cli -n '__fish_seen_subcommand_from remind' -l task-before -x -d 'Reminder before a deadline'
complete -c wendlow-cli -n '__fish_seen_subcommand_from remind' -l appointment-before -x -d 'Reminder before a start'
complete -c wendlow-cli -n '__fish_seen_subcommand_from remind' -l snooze -x -d 'What Snooze puts off by'
complete -c wendlow-cli -n '__fish_seen_subcommand_from remind' -l enable -d 'Start with every session'
complete -c wendlow-cli -n '__fish_seen_subcommand_from remind' -l disable -d 'No longer start with the session'
complete -c wendlow-cli -n '__fish_seen_subcommand_from sync' -l url -x -d 'The account URL'
complete -c wendlow-cli -n '__fish_seen_subcommand_from sync' -l user -x -d 'The user name'
complete -c wendlow-cli -n '__fish_seen_subcommand_from sync' -l password-command -x -a '(__fish_complete_command)' -d 'Prints the password'
complete -c wendlow-cli -n '__fish_seen_subcommand_from sync' -l tasks -x -d 'The tasks collection'
complete -c wendlow-cli -n '__fish_seen_subcommand_from sync' -l appointments -x -d 'The appointments collection'
complete -c wendlow-cli -n '__fish_seen_subcommand_from sync' -l allow-insecure-http -d 'Plain http to another machine'
complete -c wendlow-cli -n '__fish_seen_subcommand_from sync' -l allow-emptying -d 'Delete even when one side is empty'
