#importalpha_cutoff
#imports
// #import not at the start
