  #import   linear_to_srgb;  
#import srgb_to_linear
void main() {}
