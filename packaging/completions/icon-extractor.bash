# bash completion for icon-extractor: its modes, each mode's options, --format's values, and file names for FILE,
# INPUT, OUTPUT and -o. The options are those of `icon-extractor --help` (a test holds the two together).

_icon_extractor_files()
{
    compopt -o filenames 2>/dev/null
    local IFS=$'\n'
    COMPREPLY=($(compgen -f -- "$1"))
}

_icon_extractor()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=""
    (( COMP_CWORD > 0 )) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    # --format=png: bash splits the word at "=" (COMP_WORDBREAKS); the option is the word before the "=".
    if [[ $cur == "=" ]]; then
        prev=${COMP_WORDS[COMP_CWORD - 1]}
        cur=""
    elif [[ $prev == "=" ]] && (( COMP_CWORD > 1 )); then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    fi

    local mode=window i
    (( COMP_CWORD > 1 )) && case ${COMP_WORDS[1]} in
        --extract | --list | --icons | --thumbnail) mode=${COMP_WORDS[1]#--} ;;
    esac
    # After "--" every argument is a file.
    for ((i = 1; i < COMP_CWORD; i++)); do
        if [[ ${COMP_WORDS[i]} == -- ]]; then
            _icon_extractor_files "$cur"
            return
        fi
    done

    case $mode:$prev in
    extract:-f | extract:--format)
        COMPREPLY=($(compgen -W 'ico ico32 png cur bmp original' -- "$cur"))
        return
        ;;
    extract:-o | extract:--output)
        _icon_extractor_files "$cur"
        return
        ;;
    extract:-s | extract:--size | extract:-j | extract:--jobs | extract:--icon | extract:--cursor | \
        thumbnail:-s | thumbnail:--size)
        COMPREPLY=() # a number
        return
        ;;
    esac

    if [[ $cur == -* ]]; then
        local options
        case $mode in
        window)
            options='-h --help --version'
            (( COMP_CWORD == 1 )) && options+=' --extract --list --icons --thumbnail'
            ;;
        extract)
            options='-f --format -s --size --icon --cursor --all --own -r --recursive -j --jobs -o --output -q --quiet
                -v --verbose -h --help --'
            ;;
        list) options='--json --own -r --recursive -h --help --' ;;
        icons) options='-r --recursive -h --help --' ;;
        thumbnail) options='-s --size -h --help --' ;;
        esac
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi
    _icon_extractor_files "$cur"
}

complete -F _icon_extractor icon-extractor
