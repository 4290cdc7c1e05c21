# fish completion for icon-extractor: its modes, each mode's options, --format's values, and file names for FILE,
# INPUT, OUTPUT and -o. The options are those of `icon-extractor --help`.

# True when the mode (the first argument) is $argv[1]; "window" when it is none of the modes.
function __icon_extractor_mode
    set -l tokens (commandline -opc)
    set -l mode window
    if test (count $tokens) -ge 2; and contains -- $tokens[2] --extract --list --icons --thumbnail
        set mode $tokens[2]
    end
    test "$mode" = "$argv[1]"
end

function __icon_extractor_first
    test (count (commandline -opc)) -eq 1
end

complete -c icon-extractor -n __icon_extractor_first -l extract -d 'Write the icon of each FILE without a window'
complete -c icon-extractor -n __icon_extractor_first -l list -d 'List the icon and cursor groups each FILE holds'
complete -c icon-extractor -n __icon_extractor_first -l icons -d 'Open the icons window on a file or a folder'
complete -c icon-extractor -n __icon_extractor_first -l thumbnail -d 'Write the icon INPUT carries as a PNG'
complete -c icon-extractor -n '__icon_extractor_first' -s h -l help -d 'Print the help'
complete -c icon-extractor -n '__icon_extractor_first' -l version -d 'Print the version, copyright and licence'

set -l extract '__icon_extractor_mode --extract'
complete -c icon-extractor -n $extract -s f -l format -x -a 'ico ico32 png cur bmp original' -d 'What to write'
complete -c icon-extractor -n $extract -s s -l size -x -d 'The side of a png, 1 to 1024'
complete -c icon-extractor -n $extract -l icon -x -d 'Take icon group N; -N: resource ID N'
complete -c icon-extractor -n $extract -l cursor -x -d 'Take cursor group N; -N: resource ID N'
complete -c icon-extractor -n $extract -l all -d 'Take every icon and cursor group of every FILE'
complete -c icon-extractor -n $extract -l own -d 'A FILE without an icon of its own fails'
complete -c icon-extractor -n $extract -s r -l recursive -d 'Take the files in each folder FILE and its folders'
complete -c icon-extractor -n $extract -s j -l jobs -x -d 'Work on N files at a time'
complete -c icon-extractor -n $extract -s o -l output -r -d 'The file to write or the folder to write into'
complete -c icon-extractor -n $extract -s q -l quiet -d 'Print errors only'
complete -c icon-extractor -n $extract -s v -l verbose -d 'Print one line per file'
complete -c icon-extractor -n $extract -s h -l help -d 'Print the full help of --extract'

set -l list '__icon_extractor_mode --list'
complete -c icon-extractor -n $list -l json -d 'One JSON object per FILE per line'
complete -c icon-extractor -n $list -l own -d 'A FILE without an icon of its own is an error'
complete -c icon-extractor -n $list -s r -l recursive -d 'List the files in each folder FILE and its folders'
complete -c icon-extractor -n $list -s h -l help -d 'Print the full help of --list'

set -l icons '__icon_extractor_mode --icons'
complete -c icon-extractor -n $icons -s r -l recursive -d 'A folder PATH takes the files in its subfolders too'
complete -c icon-extractor -n $icons -s h -l help -d 'Print the full help of --icons'

set -l thumbnail '__icon_extractor_mode --thumbnail'
complete -c icon-extractor -n $thumbnail -s s -l size -x -d 'The largest side of the picture, 1 to 1024'
complete -c icon-extractor -n $thumbnail -s h -l help -d 'Print the full help of --thumbnail'
