void main() { gl_FragColor = vec4(Ã©, ÿþ); }
#import alpha_cutoff ;
